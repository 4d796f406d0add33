// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial/inifile.h"

#include "core/common/inivalue.h"
#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace {

const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray utf16LeBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray utf16BeBom = QByteArrayLiteral("\xFE\xFF");

// One line of the file: its bytes as they are, its own line end (empty for a last line
// without one) and its text for matching names.
struct IniLine
{
    QByteArray bytes;
    QByteArray end;
    QString text;
};

// The encodings an INI file comes in: UTF-8 (with or without a byte-order mark), 8-bit text in
// the system's code page (what a file that is no valid UTF-8 is taken for), and UTF-16 in either
// byte order with its byte-order mark, as Windows writes a file it keeps as Unicode.
enum class IniEncoding { Utf8, EightBit, Utf16Le, Utf16Be };

// The file as lines. Lines this class does not change are written back byte for byte, and new
// lines are written in the file's encoding, so the file keeps its encoding and its mark.
struct IniText
{
    QList<IniLine> lines;
    QByteArray bom;
    IniEncoding encoding = IniEncoding::Utf8;
    QByteArray lineEnd;

    // Bytes of one character of ASCII (a UTF-16 code unit, else a byte)
    qsizetype unitSize() const
    {
        return encoding == IniEncoding::Utf16Le || encoding == IniEncoding::Utf16Be ? 2 : 1;
    }
    char16_t unitAt(const QByteArray &bytes, qsizetype at) const
    {
        const auto byte = [&](qsizetype i) { return char16_t(uchar(bytes.at(i))); };
        switch (encoding) {
        case IniEncoding::Utf16Le:
            return char16_t(byte(at) | byte(at + 1) << 8);
        case IniEncoding::Utf16Be:
            return char16_t(byte(at) << 8 | byte(at + 1));
        default:
            return byte(at);
        }
    }

    QString decode(const QByteArray &bytes) const
    {
        switch (encoding) {
        case IniEncoding::Utf8:
            return QString::fromUtf8(bytes);
        case IniEncoding::EightBit:
#ifdef Q_OS_WIN
            return QString::fromLocal8Bit(bytes);
#else
            // The system's 8-bit text is UTF-8 here, which this text is not.
            return QString::fromLatin1(bytes);
#endif
        case IniEncoding::Utf16Le:
        case IniEncoding::Utf16Be:
            break;
        }
        // Code unit by code unit, so that every line's text is exactly its bytes; an odd last
        // byte belongs to no character.
        QString text;
        text.reserve(bytes.size() / 2);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text += QChar(unitAt(bytes, i));
        return text;
    }
    // Nothing when the text has characters the file's encoding cannot hold.
    std::optional<QByteArray> encode(const QString &text) const
    {
        QByteArray bytes;
        switch (encoding) {
        case IniEncoding::Utf8:
            bytes = text.toUtf8();
            break;
        case IniEncoding::EightBit:
#ifdef Q_OS_WIN
            bytes = text.toLocal8Bit();
#else
            bytes = text.toLatin1();
#endif
            break;
        case IniEncoding::Utf16Le:
        case IniEncoding::Utf16Be:
            bytes.reserve(text.size() * 2);
            for (const QChar c : text) {
                const char high = char(c.unicode() >> 8);
                const char low = char(c.unicode() & 0xFF);
                bytes += encoding == IniEncoding::Utf16Le ? low : high;
                bytes += encoding == IniEncoding::Utf16Le ? high : low;
            }
            break;
        }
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
    text.lineEnd = QByteArrayLiteral("\r\n");
    QFile file(fileName);
    if (!file.exists())
        return text;
    if (!file.open(QIODevice::ReadOnly))
        throw PlimError(QStringLiteral("Unable to read %1").arg(fileName));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlimError(QStringLiteral("Unable to read %1").arg(fileName));
    for (const auto &[bom, encoding] :
         {std::pair {utf8Bom, IniEncoding::Utf8}, std::pair {utf16LeBom, IniEncoding::Utf16Le},
          std::pair {utf16BeBom, IniEncoding::Utf16Be}}) {
        if (bytes.startsWith(bom)) {
            text.bom = bom;
            text.encoding = encoding;
            bytes.remove(0, bom.size());
            break;
        }
    }
    if (text.bom.isEmpty() && !isUtf8(bytes))
        text.encoding = IniEncoding::EightBit;

    // Lines end at LF or CR LF; a lone CR is part of its line.
    const qsizetype unit = text.unitSize();
    bool crLf = false;
    bool lf = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype feed = start;
        while (feed + unit <= bytes.size() && text.unitAt(bytes, feed) != u'\n')
            feed += unit;
        IniLine line;
        if (feed + unit > bytes.size()) {
            line.bytes = bytes.mid(start);
            start = bytes.size();
        } else {
            const bool cr = feed > start && text.unitAt(bytes, feed - unit) == u'\r';
            const qsizetype endAt = cr ? feed - unit : feed;
            if (cr)
                crLf = true;
            else
                lf = true;
            line.bytes = bytes.mid(start, endAt - start);
            line.end = bytes.mid(endAt, feed + unit - endAt);
            start = feed + unit;
        }
        line.text = text.decode(line.bytes);
        text.lines.append(line);
    }
    if (lf && !crLf)
        text.lineEnd = QByteArrayLiteral("\n");
    // Every text has an encoding for line ends.
    text.lineEnd = *text.encode(QString::fromLatin1(text.lineEnd));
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
    return iniValue(QStringView(line).mid(line.indexOf(QLatin1Char('=')) + 1));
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
    // A value that would lose its outer blanks or a pair of outer quotes on the way back is
    // kept in quotes, which the reading takes off again (as Windows' own reader does).
    const QString stored
        = iniValue(value) == value ? value : QLatin1Char('"') + value + QLatin1Char('"');
    const IniLine line = newLine(keyName + QLatin1Char('=') + stored);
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
            QStringLiteral("Unable to write to %1: %2").arg(m_fileName, error.englishMessage()));
    }
}
