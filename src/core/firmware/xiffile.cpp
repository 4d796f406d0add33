// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/xiffile.h"

#include "core/common/confinedread.h"
#include "core/common/plimerror.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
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

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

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
                if (!isBlank(c))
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
        const QString line = trimBlanks(m_line);
        if (line.isEmpty())
            return;
        // A "[" without its "]" opens no section; the line is read as any other line.
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        if (line.at(0) == QLatin1Char('[') && close > 0) {
            const QString name = trimBlanks(line.mid(1, close - 1)).toLower();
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
        const QString key = trimBlanks(line.left(equals)).toLower();
        if (m_current->contains(key) || (m_currentKeys && !m_currentKeys->contains(key)))
            return;
        m_current->insert(key, valueOf(line.mid(equals + 1)));
    }

    QString valueOf(const QString &raw) const
    {
        QString value = trimBlanks(raw);
        QChar last = value.isEmpty() ? QChar() : value.back();
        if (m_overflow && !m_overflowLast.isNull())
            last = m_overflowLast;
        const bool quoted = value.size() >= (m_overflow ? 1 : 2)
            && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && last == value.front();
        if (quoted) {
            value.remove(0, 1);
            if (!m_overflow || m_overflowLast.isNull())
                value.chop(1);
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

QString firmwareFolder(const QString &xifPath)
{
    const QString folder = QFileInfo(xifPath).path();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString firmwareImagePath(const QString &xifPath, const QString &fileName)
{
    QString relative = fileName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return firmwareFolder(xifPath) + relative;
}

bool firmwareImageExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

namespace {

// Why an image name is refused, in the windows' German and in English; both empty when it is
// not.
struct Refusal
{
    QString german;
    QString english;
};

Refusal refusal(const char *german, const char *english)
{
    return {QString::fromUtf8(german), QString::fromLatin1(english)};
}

Refusal linkLeadsOut()
{
    return refusal("eine symbolische Verknüpfung führt aus dem Firmware-Verzeichnis hinaus",
                   "a symbolic link leads out of the firmware folder");
}

PlimError imageRefused(const QString &fileName, const Refusal &why)
{
    return PlimError(
        QStringLiteral("Die Datei \"%1\" wird nicht gelesen: %2").arg(fileName, why.german),
        QStringLiteral("The file \"%1\" is not read: %2").arg(fileName, why.english));
}

Refusal refusalOf(const QString &xifPath, const QString &fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return refusal("der Name ist ein absoluter Pfad", "it is an absolute path");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80
        && name.at(0).isLetter())
        return refusal("der Name nennt ein Laufwerk", "it names a drive");
    if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return refusal("der Name führt aus dem Firmware-Verzeichnis hinaus",
                       "it leads out of the firmware folder");

    // What the name reaches once the system has followed every link must lie in the folder as
    // the system sees it. A name that reaches nothing cannot be read at all.
    const QFileInfo image(firmwareFolder(xifPath) + name);
    if (!image.exists())
        return {};
    QString folder = QFileInfo(firmwareFolder(xifPath)).canonicalFilePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (folder.size() < 2 || !image.canonicalFilePath().startsWith(folder))
        return linkLeadsOut();
    return {};
}

} // namespace

QString firmwareImageRefusal(const QString &xifPath, const QString &fileName)
{
    return refusalOf(xifPath, fileName).english;
}

QString confinedFirmwareImagePath(const QString &xifPath, const QString &fileName)
{
    const Refusal why = refusalOf(xifPath, fileName);
    if (!why.english.isEmpty())
        throw imageRefused(fileName, why);
    return firmwareImagePath(xifPath, fileName);
}

std::unique_ptr<QFile> openFirmwareImage(const QString &xifPath, const QString &fileName,
                                         QString *openFailure)
{
    // The name's own refusals first; the check of the name's links can only be advice, since
    // they may change before the open. What counts is where the opened file lies.
    const QString path = confinedFirmwareImagePath(xifPath, fileName);
    auto image = std::make_unique<QFile>();
    if (!openRegularFile(*image, path, openFailure))
        return nullptr;
    QString reason;
    const std::optional<bool> inside = openFileLiesIn(*image, firmwareFolder(xifPath), &reason);
    if (!inside) {
        throw imageRefused(
            fileName,
            {QStringLiteral("wo sie liegt, kann nicht geprüft werden (%1)").arg(reason),
             QStringLiteral("where it lies cannot be checked (%1)").arg(reason)});
    }
    if (!*inside)
        throw imageRefused(fileName, linkLeadsOut());
    return image;
}
