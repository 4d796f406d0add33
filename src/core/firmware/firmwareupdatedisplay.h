// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Where the firmware procedures show how far they are: the step display (text and bar) and the
// progress display (text and bar) of the update tool, or their equivalent on a terminal.
class FirmwareUpdateDisplay
{
public:
    virtual ~FirmwareUpdateDisplay() = default;

    // A procedure starts and ends; no second one may start in between.
    virtual void updateStarted() { }
    virtual void updateEnded() { }

    virtual void setStep(const QString &text, int value, int maximum) = 0;
    // A text of its own in the progress display ("Fortschritt (Versuch 2)")
    virtual void setProgressText(const QString &text) = 0;
    // The transfer's count: the bar's value and the text "Fortschritt (count)" together
    virtual void setProgress(qint64 count, const QString &text) = 0;
    virtual void setProgressMinimum(qint64 minimum) = 0;
    virtual void setProgressMaximum(qint64 maximum) = 0;
    // The bar back at value without a new text
    virtual void setProgressValue(qint64 value) = 0;
    // Why an attempt failed (the window tells the last one once all have failed).
    virtual void attemptFailed(const QString &reason) { Q_UNUSED(reason) }
};

// Asks for the device's address when it did not answer at the address of its firmware
// information file.
class DeviceAddressPrompt
{
public:
    virtual ~DeviceAddressPrompt() = default;
    // fileAddress is the address tried; failure what went wrong there. Nothing when the user
    // declines to try another address.
    virtual std::optional<QString> askAddress(const QString &fileAddress, const QString &failure)
        = 0;
};

enum class FirmwareUpdateOutcome { Succeeded, Failed, Cancelled };

// One run of a procedure: tells the display that it starts and ends, however it ends, and keeps
// the connections of the client's progress to the display for as long as it runs.
class FirmwareUpdateRun
{
public:
    explicit FirmwareUpdateRun(FirmwareUpdateDisplay &display)
        : m_display(display)
    {
        m_display.updateStarted();
    }
    ~FirmwareUpdateRun()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_display.updateEnded();
    }
    FirmwareUpdateRun(const FirmwareUpdateRun &) = delete;
    FirmwareUpdateRun &operator=(const FirmwareUpdateRun &) = delete;

    void operator<<(const QMetaObject::Connection &connection) { m_connections << connection; }

private:
    FirmwareUpdateDisplay &m_display;
    QList<QMetaObject::Connection> m_connections;
};
