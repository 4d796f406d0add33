// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever comes back from a TFTP server is one of the answers the client knows or "other", and
// an option acknowledgement is either accepted with a block size in range or refused with a
// reason, never both.
#include "core/firmware/tftpclient.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray packet(reinterpret_cast<const char *>(data), qsizetype(size));
    const TftpClient::Answer answer = TftpClient::parseAnswer(packet);

    const int opcode = size >= 2 ? (data[0] << 8 | data[1]) : 0;
    check(answer.opcode == opcode);
    switch (answer.kind) {
    case TftpClient::Answer::Ack:
        check(opcode == 4 && size >= 4 && answer.block == (data[2] << 8 | data[3]));
        break;
    case TftpClient::Answer::Error:
        check(opcode == 5 && !answer.errorText.isEmpty());
        break;
    case TftpClient::Answer::OptionAck:
        check(opcode == 6);
        if (answer.refusal.isEmpty())
            check(answer.blockSize >= 8 && answer.blockSize <= 65464
                  && answer.refusalMessage.isEmpty());
        else
            check(answer.blockSize == 0 && !answer.refusalMessage.isEmpty());
        // Without a zero byte at its end the option list is malformed.
        if (size > 2 && data[size - 1] != 0)
            check(!answer.refusal.isEmpty());
        break;
    case TftpClient::Answer::Other:
        check(opcode != 5 && opcode != 6 && !(opcode == 4 && size >= 4));
        break;
    }
    return 0;
}
