// SPDX-License-Identifier: GPL-3.0-or-later
// The suite's firmware network clients on their own, for the firmware benchmark: one TFTP write
// or one HTTP upload, timed from the request to the end; prints the seconds on stdout.
//   firmware_client tftp PORT FILE REMOTENAME
//   firmware_client http HOST:PORT FILE
#include "core/common/plimerror.h"
#include "core/firmware/httpuploader.h"
#include "core/firmware/tftpclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    try {
        QElapsedTimer timer;
        if (args[1] == QLatin1String("tftp") && args.size() >= 5) {
            QFile file(args[3]);
            if (!file.open(QIODevice::ReadOnly))
                return 3;
            TftpClient client;
            client.setHost(QStringLiteral("127.0.0.1"));
            client.setPort(quint16(args[2].toUInt()));
            timer.start();
            client.put(file, args[4]);
        } else if (args[1] == QLatin1String("http")) {
            HttpUploader uploader;
            uploader.setCredentials(QStringLiteral("admin"), QStringLiteral("pass"));
            timer.start();
            // Reading the file into the form is part of the upload, as curl reads it too.
            const MpfsUploadForm form(args[3]);
            uploader.post(HttpUploader::uploadUrl(args[2], QFileInfo(args[3]).fileName()), form);
        } else {
            return 2;
        }
        std::printf("%.6f\n", double(timer.nsecsElapsed()) / 1e9);
    } catch (const PlimError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
