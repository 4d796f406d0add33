#include "inifile.h"

#include "common/plimerror.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <optional>

namespace {

// How the file's text is stored; a write keeps it.
enum class IniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, EightBit };

struct IniText
{
    QStringList lines;
    QString lineEnd = QStringLiteral("\r\n");
    IniEncoding encoding = IniEncoding::Utf8;
};

// 8-bit text that is no UTF-8: the system's ANSI code page on Windows, Latin-1 elsewhere (the
// system's 8-bit text is UTF-8 there, which this text is not).
QStringConverter::Encoding eightBitEncoding()
{
#ifdef Q_OS_WIN
    return QStringConverter::System;
#else
    return QStringConverter::Latin1;
#endif
}

QString decode(const QByteArray &bytes, IniEncoding *encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        *encoding = IniEncoding::Utf8Bom;
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.at(0) == '\xFF';
        *encoding = little ? IniEncoding::Utf16LE : IniEncoding::Utf16BE;
        QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder(bytes.mid(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        *encoding = IniEncoding::Utf8;
        return text;
    }
    *encoding = IniEncoding::EightBit;
    QStringDecoder eightBit(eightBitEncoding());
    return eightBit(bytes);
}

// The text in the file's encoding; nothing when a character has no place in it.
std::optional<QByteArray> encode(const QString &text, IniEncoding encoding)
{
    switch (encoding) {
    case IniEncoding::Utf8:
        return text.toUtf8();
    case IniEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case IniEncoding::Utf16LE:
    case IniEncoding::Utf16BE: {
        const bool little = encoding == IniEncoding::Utf16LE;
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(text));
    }
    case IniEncoding::EightBit:
        break;
    }
    QStringEncoder encoder(eightBitEncoding());
    const QByteArray bytes = encoder(text);
    QStringDecoder decoder(eightBitEncoding());
    if (encoder.hasError() || QString(decoder(bytes)) != text)
        return std::nullopt;
    return bytes;
}

// Missing file: no lines. Unreadable file: a failure.
IniText loadIni(const QString &fileName)
{
    IniText text;
    QFile file(fileName);
    if (!file.exists())
        return text;
    if (!file.open(QIODevice::ReadOnly))
        throw PlimError(QStringLiteral("Unable to read %1").arg(fileName));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlimError(QStringLiteral("Unable to read %1").arg(fileName));
    QString content = decode(bytes, &text.encoding);
    if (!content.contains(QLatin1String("\r\n")) && content.contains(QLatin1Char('\n')))
        text.lineEnd = QStringLiteral("\n");
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.lines = content.split(QLatin1Char('\n'));
    // The last line end does not start a line of its own.
    if (!text.lines.isEmpty() && text.lines.constLast().isEmpty())
        text.lines.removeLast();
    return text;
}

// The section name of a "[Section]" line.
std::optional<QString> sectionOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

bool isComment(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char(';'));
}

// The key of a "Key=Value" line.
std::optional<QString> keyOf(const QString &line)
{
    if (isComment(line))
        return std::nullopt;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return line.left(equals).trimmed();
}

QString valueOf(const QString &line)
{
    QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Location
{
    qsizetype section = -1; // line of the "[Section]" header
    qsizetype end = -1; // one past the section's last key line
    qsizetype key = -1; // line of the key
};

Location locate(const QStringList &lines, const QString &section, const QString &key)
{
    Location where;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines.at(i))) {
            if (where.section >= 0)
                break;
            if (sameName(*name, section)) {
                where.section = i;
                where.end = i + 1;
            }
            continue;
        }
        if (where.section < 0)
            continue;
        if (const auto name = keyOf(lines.at(i))) {
            where.end = i + 1;
            if (where.key < 0 && sameName(*name, key))
                where.key = i;
        }
    }
    return where;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(const QString &fileName)
    : m_fileName(fileName)
{ }

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const IniText text = loadIni(m_fileName);
    const Location where = locate(text.lines, section.trimmed(), key.trimmed());
    if (where.key < 0)
        return defaultValue;
    return valueOf(text.lines.at(where.key));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || hasLineBreak(sectionName)
        || hasLineBreak(keyName) || hasLineBreak(value) || sectionName.contains(QLatin1Char(']'))
        || keyName.contains(QLatin1Char('=')) || keyName.startsWith(QLatin1Char('['))
        || keyName.startsWith(QLatin1Char(';'))) {
        throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
    }

    IniText text = loadIni(m_fileName);
    const QString line = keyName + QLatin1Char('=') + value;
    const Location where = locate(text.lines, sectionName, keyName);
    if (where.key >= 0) {
        text.lines[where.key] = line;
    } else if (where.section >= 0) {
        text.lines.insert(where.end, line);
    } else {
        if (!text.lines.isEmpty() && !text.lines.constLast().trimmed().isEmpty())
            text.lines.append(QString());
        text.lines.append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        text.lines.append(line);
    }

    QString content;
    for (const QString &l : std::as_const(text.lines))
        content += l + text.lineEnd;
    // The file keeps its encoding; a value that has no place in its code page is refused.
    const std::optional<QByteArray> bytes = encode(content, text.encoding);
    if (!bytes)
        throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
}
