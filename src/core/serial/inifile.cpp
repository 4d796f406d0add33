#include "inifile.h"

#include "common/plimerror.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <optional>

namespace {

struct IniText
{
    QStringList lines;
    QString lineEnd = QStringLiteral("\r\n");
};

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
    QString content = QString::fromUtf8(bytes);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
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

    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
    for (const QString &l : std::as_const(text.lines))
        file.write((l + text.lineEnd).toUtf8());
    if (!file.commit())
        throw PlimError(QStringLiteral("Unable to write to %1").arg(m_fileName));
}
