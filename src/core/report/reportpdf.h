// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class ConfigurationReport;

// The configuration report as a PDF, laid out by Qt's own text engine and PDF writer: A4 pages
// with the report's header (file name and date) and the page number on each one. Needs a
// QGuiApplication for the fonts.
namespace ReportPdf {

// The PDF's bytes; pages, when given, is set to the number of pages.
QByteArray render(const ConfigurationReport &report, int *pages = nullptr);

} // namespace ReportPdf
