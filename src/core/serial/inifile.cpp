#include "core/serial/inifile.h"

#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace {

const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// One line of the file: its bytes as they are, its own line end (empty for a last line
// without one) and its text for matching names.
struct IniLine
{
    QByteArray bytes;
    QByteArray end;
    QString text;
};

// The file as lines. Lines this class does not change are written back byte for byte, so the
// file keeps its encoding: UTF-8 (with or without a byte-order mark), or 8-bit text in the
// system's code page, which is what a file that is no valid UTF-8 is taken for.
struct IniText
{
    QList<IniLine> lines;
    QByteArray bom;
    bool utf8 = true;
    QByteArray lineEnd = QByteArrayLiteral("\r\n");

    QString decode(const QByteArray &bytes) const
    {
        if (utf8)
            return QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
        return QString::fromLocal8Bit(bytes);
#else
        // The system's 8-bit text is UTF-8 here, which this text is not.
        return QString::fromLatin1(bytes);
#endif
    }
    // Nothing when the text has characters the file's encoding cannot hold.
    std::optional<QByteArray> encode(const QString &text) const
    {
#ifdef Q_OS_WIN
        const QByteArray bytes = utf8 ? text.toUtf8() : text.toLocal8Bit();
#else
        const QByteArray bytes = utf8 ? text.toUtf8() : text.toLatin1();
#endif
        if (decode(bytes) != text)
            return std::nullopt;
        return bytes;
    }
    QStringList texts() const
    {
        QStringList result;
        result.reserve(lines.size());
        for (const IniLine &line : lines)
            result << line.text;
        return result;
    }
};

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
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
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlimError(QStringLiteral("Unable to read %1").arg(fileName));
    if (bytes.startsWith(utf8Bom)) {
        text.bom = utf8Bom;
        bytes.remove(0, utf8Bom.size());
    }
    text.utf8 = !text.bom.isEmpty() || isUtf8(bytes);
    if (!bytes.contains("\r\n") && bytes.contains('\n'))
        text.lineEnd = QByteArrayLiteral("\n");

    // Lines end at LF or CR LF; a lone CR is part of its line.
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        IniLine line;
        if (lf < 0) {
            line.bytes = bytes.mid(start);
            start = bytes.size();
        } else {
            const qsizetype endAt = lf > start && bytes.at(lf - 1) == '\r' ? lf - 1 : lf;
            line.bytes = bytes.mid(start, endAt - start);
            line.end = bytes.mid(endAt, lf + 1 - endAt);
            start = lf + 1;
        }
        line.text = text.decode(line.bytes);
        text.lines.append(line);
    }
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
    const Location where = locate(text.texts(), section.trimmed(), key.trimmed());
    if (where.key < 0)
        return defaultValue;
    return valueOf(text.lines.at(where.key).text);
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
    const auto newLine = [&](const QString &lineText) {
        const std::optional<QByteArray> bytes = text.encode(lineText);
        if (!bytes)
            throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
        return IniLine {*bytes, text.lineEnd, lineText};
    };
    const IniLine line = newLine(keyName + QLatin1Char('=') + value);
    const Location where = locate(text.texts(), sectionName, keyName);
    if (where.key >= 0) {
        text.lines[where.key] = line;
    } else if (where.section >= 0) {
        text.lines.insert(where.end, line);
    } else {
        if (!text.lines.isEmpty() && !text.lines.constLast().text.trimmed().isEmpty())
            text.lines.append(newLine(QString()));
        text.lines.append(newLine(QLatin1Char('[') + sectionName + QLatin1Char(']')));
        text.lines.append(line);
    }

    QByteArray bytes = text.bom;
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        const IniLine &l = text.lines.at(i);
        bytes += l.bytes;
        // A last line without a line end gets one only when lines now follow it
        bytes += l.end.isEmpty() && i + 1 < text.lines.size() ? text.lineEnd : l.end;
    }
    try {
        SafeFileWriter::write(m_fileName, bytes);
    } catch (const PlimError &error) {
        throw PlimError(
            QStringLiteral("Unable to write to %1: %2").arg(m_fileName, error.message()));
    }
}
