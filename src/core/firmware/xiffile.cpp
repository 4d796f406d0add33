// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/xiffile.h"

#include "core/common/inivalue.h"

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <limits>
#include <memory>

namespace {

// Only this much of a line is kept; a longer line can name none of the keys the tool reads,
// and its value is cut to MaxValueLength anyway. The rest of the line is skipped, so a huge
// file without line breaks takes no more memory than this.
constexpr qsizetype LineKeep = 64 * 1024;
constexpr qint64 ReadChunk = 64 * 1024;

// Builds the section table line by line from decoded text.
class Parser
{
public:
    Parser(QHash<QString, QHash<QString, QString>> &sections, const XifFile::Selection &keep)
        : m_sections(sections)
        , m_keep(keep)
    { }

    void feed(const QString &text)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                endLine();
                continue;
            }
            if (m_line.size() < LineKeep) {
                m_line.append(c);
            } else {
                m_overflow = true;
                if (!isIniBlank(c))
                    m_overflowLast = c;
            }
        }
    }

    void finish() { endLine(); }

private:
    void endLine()
    {
        processLine();
        m_line.clear();
        m_overflow = false;
        m_overflowLast = QChar();
    }

    void processLine()
    {
        // Text after the first NUL is not part of the line (as for the usual INI readers)
        const qsizetype nul = m_line.indexOf(QChar(0));
        if (nul >= 0) {
            m_line.truncate(nul);
            m_overflow = false;
        }
        const QString line = trimIniBlanks(m_line);
        if (line.isEmpty())
            return;
        // A "[" without its "]" opens no section; the line is read as any other line.
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        if (line.at(0) == QLatin1Char('[') && close > 0) {
            const QString name = trimIniBlanks(line.mid(1, close - 1)).toLower();
            // Where a section appears twice, only its first occurrence is read
            m_currentKeys = nullptr;
            if (m_seen.contains(name)) {
                m_current = nullptr;
                return;
            }
            m_seen.insert(name);
            if (!m_keep.isEmpty()) {
                const auto wanted = m_keep.constFind(name);
                if (wanted == m_keep.constEnd()) {
                    m_current = nullptr;
                    return;
                }
                m_currentKeys = &*wanted;
            }
            m_current = &m_sections[name];
            return;
        }
        if (!m_current)
            return;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return;
        const QString key = trimIniBlanks(line.left(equals)).toLower();
        if (m_current->contains(key) || (m_currentKeys && !m_currentKeys->contains(key)))
            return;
        m_current->insert(key, valueOf(line.mid(equals + 1)));
    }

    QString valueOf(const QString &raw) const
    {
        QString value;
        if (m_overflow && !m_overflowLast.isNull()) {
            // The line went on beyond what was kept. Its value ends in the last character seen
            // there, which decides whether it is quoted; that character is taken off again
            // unless it went as the closing quote.
            const QString whole = trimIniBlanks(raw) + m_overflowLast;
            value = iniValue(whole);
            if (value.size() == whole.size())
                value.chop(1);
        } else {
            value = iniValue(raw);
        }
        value.truncate(XifFile::MaxValueLength);
        return value;
    }

    QHash<QString, QHash<QString, QString>> &m_sections;
    const XifFile::Selection &m_keep;
    // Names of the sections met so far, kept or not
    QSet<QString> m_seen;
    QHash<QString, QString> *m_current = nullptr;
    const QSet<QString> *m_currentKeys = nullptr;
    QString m_line;
    bool m_overflow = false;
    QChar m_overflowLast;
};

enum class Encoding { EightBit, Utf8, Utf16LE, Utf16BE };

Encoding encodingOf(const QByteArray &start, qsizetype *bomLength)
{
    if (start.startsWith("\xEF\xBB\xBF")) {
        *bomLength = 3;
        return Encoding::Utf8;
    }
    if (start.startsWith("\xFF\xFE")) {
        *bomLength = 2;
        return Encoding::Utf16LE;
    }
    if (start.startsWith("\xFE\xFF")) {
        *bomLength = 2;
        return Encoding::Utf16BE;
    }
    *bomLength = 0;
    return Encoding::EightBit;
}

QStringDecoder decoderFor(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        // Stateful: a character split between two read chunks is decoded whole
        return QStringDecoder(QStringDecoder::Utf8);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE);
    case Encoding::EightBit:
        break;
    }
    return QStringDecoder(QStringDecoder::Latin1);
}

// Text without a byte-order mark is 8-bit text: UTF-8 where every byte sequence is valid UTF-8
// (the usual form on Linux), otherwise the system's 8-bit code page (Windows) or Latin-1, so
// that no byte is lost.
Encoding eightBitEncoding(QIODevice &device)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    while (!device.atEnd()) {
        const QByteArray chunk = device.read(ReadChunk);
        if (chunk.isEmpty())
            break;
        // An invalid sequence decodes to the replacement character
        const QString text = utf8.decode(chunk);
        if (utf8.hasError()
            || (text.contains(QChar::ReplacementCharacter) && !chunk.contains("\xEF\xBF\xBD")))
            return Encoding::EightBit;
    }
    return Encoding::Utf8;
}

void parse(QIODevice &device, QHash<QString, QHash<QString, QString>> &sections,
           const XifFile::Selection &keep)
{
    qsizetype bomLength = 0;
    Encoding encoding = encodingOf(device.peek(3), &bomLength);
    if (encoding == Encoding::EightBit) {
        encoding = eightBitEncoding(device);
        if (!device.seek(0))
            return;
    } else {
        device.read(bomLength);
    }

    std::unique_ptr<QStringDecoder> decoder;
    if (encoding == Encoding::EightBit) {
#ifdef Q_OS_WIN
        decoder = std::make_unique<QStringDecoder>(QStringDecoder::System);
#else
        // The system's 8-bit text is UTF-8 here, which this text is not.
        decoder = std::make_unique<QStringDecoder>(QStringDecoder::Latin1);
#endif
    } else {
        decoder = std::make_unique<QStringDecoder>(decoderFor(encoding));
    }

    Parser parser(sections, keep);
    while (!device.atEnd()) {
        const QByteArray chunk = device.read(ReadChunk);
        if (chunk.isEmpty())
            break;
        parser.feed(decoder->decode(chunk));
    }
    parser.finish();
}

} // namespace

XifFile XifFile::load(const QString &path, const Selection &keep)
{
    XifFile file;
    QFile device(path);
    if (device.open(QIODevice::ReadOnly))
        parse(device, file.m_sections, keep);
    return file;
}

XifFile XifFile::fromBytes(const QByteArray &bytes, const Selection &keep)
{
    XifFile file;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (buffer.open(QIODevice::ReadOnly))
        parse(buffer, file.m_sections, keep);
    return file;
}

std::optional<QString> XifFile::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return std::nullopt;
    const auto k = s->constFind(key.toLower());
    if (k == s->constEnd())
        return std::nullopt;
    return *k;
}

QString XifFile::readString(const QString &section, const QString &key) const
{
    return value(section, key).value_or(QString::fromLatin1(NotAvailable));
}

bool XifFile::readFlag(const QString &section, const QString &key) const
{
    const std::optional<qint64> number = parseInteger(value(section, key).value_or(QString()));
    return number.has_value() && *number != 0;
}

std::optional<qint64> XifFile::parseInteger(const QString &text)
{
    QStringView rest(text);
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == QLatin1Char('-') || rest.front() == QLatin1Char('+'))) {
        negative = rest.front() == QLatin1Char('-');
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    } else if (rest.startsWith(QLatin1Char('$'))) {
        base = 16;
        rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // A number is its value whatever way and with however many digits it is written; one that
    // 64 bits cannot hold reads as the largest value of its sign, so that a long non-zero number
    // still counts as non-zero and every value read writes back in decimal as itself.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qint64 magnitude = 0;
    for (const QChar c : rest) {
        int value = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value = c.unicode() - '0';
        else if (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            value = c.toLower().unicode() - 'a' + 10;
        if (value < 0)
            return std::nullopt;
        if (magnitude > (largest - value) / base)
            magnitude = largest;
        else
            magnitude = magnitude * base + value;
    }
    return negative ? -magnitude : magnitude;
}
