// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/reportpdf.h"

#include "core/image/configurationreport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace {

constexpr int resolution = 300;
// Margins in millimetres; the header and the page number sit inside the top and bottom one
constexpr qreal marginMm = 18;
constexpr qreal pointsPerInch = 72.0;
constexpr qreal mmPerInch = 25.4;
constexpr qreal tabUnitsPerInch = 96;
constexpr qreal firstTabMm = 25;
constexpr qreal secondTabMm = 75;

} // namespace

QByteArray ReportPdf::render(const ConfigurationReport &report, int *pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(resolution);
    writer.setTitle(QStringLiteral("Konfigurationsbericht"));
    writer.setCreator(QStringLiteral("plimSuite"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                     QPageLayout::Millimeter));

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    QFont font = document.defaultFont();
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    // The header stands on each page, drawn by hand below; the body leaves it out.
    QString html = report.html(ConfigurationReport::Form::TabbedLines);
    html.remove(QRegularExpression(QStringLiteral("<p class=\"header\">.*?</p>\\n")));
    document.setHtml(html);
    // The columns of the action lines: "Aktion 10", then the longest interface name. Each
    // block's own tab stops are the ones its layout uses; they count in pixels of 96 per inch,
    // which the layout scales to the writer's resolution.
    QTextBlockFormat columns;
    columns.setTabPositions(
        {QTextOption::Tab(firstTabMm / mmPerInch * tabUnitsPerInch, QTextOption::LeftTab),
         QTextOption::Tab(secondTabMm / mmPerInch * tabUnitsPerInch, QTextOption::LeftTab)});
    QTextCursor everything(&document);
    everything.select(QTextCursor::Document);
    everything.mergeBlockFormat(columns);

    const QRect body = writer.pageLayout().paintRectPixels(resolution);
    const QSizeF pageSize(body.width(), body.height());
    document.setPageSize(pageSize);
    const int pageCount = document.pageCount();

    QPainter painter(&writer);
    QFont small = font;
    small.setPointSizeF(8);
    const qreal lineHeight = small.pointSizeF() / pointsPerInch * resolution * 1.6;
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.setFont(small);
        painter.drawText(QRectF(0, -lineHeight * 1.5, pageSize.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, report.header());
        painter.drawText(
            QRectF(0, pageSize.height() + lineHeight * 0.5, pageSize.width(), lineHeight),
            Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Seite %1 von %2").arg(page + 1).arg(pageCount));
        painter.restore();

        painter.save();
        const QRectF shown(0, page * pageSize.height(), pageSize.width(), pageSize.height());
        painter.translate(0, -shown.top());
        document.drawContents(&painter, shown);
        painter.restore();
    }
    painter.end();
    if (pages)
        *pages = pageCount;
    return buffer.data();
}
