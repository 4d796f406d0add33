#pragma once

#include <QString>

#include <exception>
#include <string>

// The program's general failure: an operation that meets a failure it does not handle itself
// throws one of these, and whoever started the command shows its text in an error box.
class PlimError : public std::exception
{
public:
    explicit PlimError(const QString &message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Text of any failure caught at a command's edge.
QString errorText(const std::exception &error);
