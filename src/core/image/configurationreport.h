// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QString>

// The configuration report an installer hands to the customer: the image's identifiers and its
// consistency mark, then every input event that has actions, grouped as the event tree groups
// them, each action with its interface and function as the editor names them. Written as HTML;
// the PDF is this HTML laid out on pages with the header on each one.
class ConfigurationReport
{
public:
    // How the actions of an event are set out: as a table (for a browser), or as lines whose
    // three parts are separated by tabs, which the PDF aligns at its tab stops (Qt's text
    // layout takes several times longer for 87 tables than for the same lines).
    enum class Form { Tables, TabbedLines };

    // fileName: the image's name as the header shows it; date: already in the user's form
    ConfigurationReport(const TplimSuite1Image &image, const QString &fileName,
                        const QString &date);

    // The line at the top of every page: file name and date
    QString header() const;
    // The whole report as one HTML document (with the header once, at its top); every text
    // from the image or the file name is escaped.
    QString html(Form form = Form::Tables) const;
    // How many events have actions (each is one section of the report)
    int eventCount() const;

private:
    // A copy: a report may outlive the image it was made from (12288 bytes)
    TplimSuite1Image m_image;
    QString m_fileName;
    QString m_date;
};
