// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <string>

// The program's general failure: an operation that meets a failure it does not handle itself
// throws one of these, and whoever started the command shows its text in an error box.
//
// A failure the program words itself carries its text in both languages of the suite: German
// for what the windows show, English for the protocol log and the command-line tool. A text
// from outside (a system's reason, a file name alone) is the same for both.
class PlimError : public std::exception
{
public:
    explicit PlimError(const QString &message);
    PlimError(const QString &german, const QString &english);

    // The windows' text
    const QString &message() const noexcept { return m_message; }
    // The log's and the command-line tool's text
    const QString &englishMessage() const noexcept { return m_english; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    QString m_english;
    std::string m_utf8;
};

// Text of any failure caught at a command's edge: the windows' and the command-line tool's.
QString errorText(const std::exception &error);
QString englishErrorText(const std::exception &error);
