// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

// The controller's whole configuration: three blocks of 4096 bytes, stored, sent and received
// as exactly these 12288 bytes. The suite interprets only the handler table of block 3; every
// other byte is carried through untouched.

#pragma pack(push, 1)

// Group-network settings (the type name is the controller's own spelling)
struct TplimContolPlimnet
{
    quint8 plimnetGroup;
    quint8 Res[20];
};

// One action: an output interface and a command for it; (0, 0) is unassigned.
struct TplimAction
{
    quint8 OutTaskID;
    quint8 OutTaskCmd;
};

constexpr int ActionsPerHandler = 10;
constexpr int HandlerCount = 200;

struct TplimHandler
{
    TplimAction Actions[ActionsPerHandler];
};

struct TplimSuite1Image
{
    static constexpr int Size = 12288;
    static constexpr int BlockSize = 4096;

    // Block 1
    quint8 Identifier1[3];
    quint8 Res0;
    quint8 IfButton[96];
    quint8 Res1[4];
    quint8 IfRelais[24];
    quint8 Res2[76];
    quint8 IfComport[64];
    quint8 Res3[36];
    quint8 IfTCP[252];
    quint8 Res4[48];
    quint8 IfWait[65];
    quint8 Res5[35];
    quint8 IfCount[26];
    quint8 Res6[74];
    quint8 IfVolume[144];
    quint8 Res7[56];
    TplimContolPlimnet IfPlimnet;
    quint8 Res8[3071];
    // Block 2
    quint8 Identifier2[3];
    quint8 CmdStack[3955];
    quint8 Res9[138];
    // Block 3
    quint8 Identifier3[3];
    TplimHandler Handlers[HandlerCount];
    quint8 Res10[93];

    const char *constData() const { return reinterpret_cast<const char *>(this); }
    char *data() { return reinterpret_cast<char *>(this); }
    QByteArray toByteArray() const { return QByteArray(constData(), Size); }
    // The first 12288 bytes of data; the caller makes sure there are that many.
    static TplimSuite1Image fromBytes(const char *bytes);
    static TplimSuite1Image fromByteArray(const QByteArray &bytes);

    // Action n (1..10) of the handler of input event inTaskId
    TplimAction &action(quint8 inTaskId, int n) { return Handlers[inTaskId].Actions[n - 1]; }
    const TplimAction &action(quint8 inTaskId, int n) const
    {
        return Handlers[inTaskId].Actions[n - 1];
    }

    // The consistency mark: the third bytes of the three block identifiers are equal.
    bool isConsistent() const
    {
        return Identifier1[2] == Identifier2[2] && Identifier2[2] == Identifier3[2];
    }

    bool operator==(const TplimSuite1Image &other) const;
    bool operator!=(const TplimSuite1Image &other) const { return !(*this == other); }
};

#pragma pack(pop)

// Offsets of the controller's layout; the record must match them to the byte.
static_assert(sizeof(TplimContolPlimnet) == 21);
static_assert(sizeof(TplimAction) == 2);
static_assert(sizeof(TplimHandler) == 20);
static_assert(sizeof(TplimSuite1Image) == TplimSuite1Image::Size);
static_assert(offsetof(TplimSuite1Image, Identifier1) == 0);
static_assert(offsetof(TplimSuite1Image, Res0) == 3);
static_assert(offsetof(TplimSuite1Image, IfButton) == 4);
static_assert(offsetof(TplimSuite1Image, Res1) == 100);
static_assert(offsetof(TplimSuite1Image, IfRelais) == 104);
static_assert(offsetof(TplimSuite1Image, Res2) == 128);
static_assert(offsetof(TplimSuite1Image, IfComport) == 204);
static_assert(offsetof(TplimSuite1Image, Res3) == 268);
static_assert(offsetof(TplimSuite1Image, IfTCP) == 304);
static_assert(offsetof(TplimSuite1Image, Res4) == 556);
static_assert(offsetof(TplimSuite1Image, IfWait) == 604);
static_assert(offsetof(TplimSuite1Image, Res5) == 669);
static_assert(offsetof(TplimSuite1Image, IfCount) == 704);
static_assert(offsetof(TplimSuite1Image, Res6) == 730);
static_assert(offsetof(TplimSuite1Image, IfVolume) == 804);
static_assert(offsetof(TplimSuite1Image, Res7) == 948);
static_assert(offsetof(TplimSuite1Image, IfPlimnet) == 1004);
static_assert(offsetof(TplimSuite1Image, Res8) == 1025);
static_assert(offsetof(TplimSuite1Image, Identifier2) == 4096);
static_assert(offsetof(TplimSuite1Image, CmdStack) == 4099);
static_assert(offsetof(TplimSuite1Image, Res9) == 8054);
static_assert(offsetof(TplimSuite1Image, Identifier3) == 8192);
static_assert(offsetof(TplimSuite1Image, Handlers) == 8195);
static_assert(offsetof(TplimSuite1Image, Res10) == 12195);

// Offset of action n (1..10) of input event inTaskId; the command byte follows it.
constexpr int actionOffset(int inTaskId, int n)
{
    return int(offsetof(TplimSuite1Image, Handlers)) + 20 * inTaskId + 2 * (n - 1);
}
static_assert(actionOffset(10, 1) == 8395);
static_assert(actionOffset(199, 10) + 1 == 12194);
