/*
 * Drives the drop targets through whole drags with FakeData, a DropDataObject whose offered
 * formats and GetData failures are set by hand, and a Recorder that keeps every list passed to
 * OnFiles. A drag is DragEnter with the data, DragOver without it, then Drop; the target keeps the
 * data from DragEnter and is expected to forget it after Drop or DragLeave. For accepted data the
 * effect comes from the key state: Ctrl gives copy, Ctrl with Shift gives link, and anything else
 * gives move. Further cases check the text/uri-list parser, the QMimeData wrapper and the Qt event
 * forwarder that feeds AMFileNameDropTarget1.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <map>

#include "plugins/drgdrop1.h"
#include "plugins/drgdrop1_qt.h"

namespace {

// A drag source's data: the formats it offers, and whether handing them out fails.
class FakeData : public DropDataObject {
  public:
    // Offered formats keyed by MIME type, each with the text GetData hands out.
    std::map<std::string, std::string> formats;
    bool getFails = false;
    // Counts every GetData call, failed ones included; it is mutable because GetData is const.
    mutable int gets = 0;

    bool QueryGetData(const FormatEtc& f) const override { return formats.count(f.mimeType) > 0; }
    // Gives nothing when getFails is set or the type is not offered, which stands in for a source
    // that cannot deliver.
    std::optional<std::string> GetData(const FormatEtc& f) const override {
        ++gets;
        if (getFails || !formats.count(f.mimeType)) return std::nullopt;
        return formats.at(f.mimeType);
    }
};

// uriList becomes the text/uri-list payload, with lines ended by CRLF.
std::shared_ptr<FakeData> Files(const std::string& uriList) {
    auto d = std::make_shared<FakeData>();
    d->formats["text/uri-list"] = uriList;
    return d;
}

// Offers a file URL only as plain text, which the file target must not take as a file list.
std::shared_ptr<FakeData> TextOnly() {
    auto d = std::make_shared<FakeData>();
    d->formats["text/plain"] = "file:///tmp/a.bmp";
    return d;
}

// One whole drag: enter, one move, drop. Returns the effects of the three steps.
std::vector<int32_t> DragAndDrop(AMFileNameDropTarget1& t, const DropDataPtr& d, uint32_t keys) {
    // Each slot starts at -1, so a step that never writes its effect shows up in the comparison.
    std::vector<int32_t> effects(3, -1);
    t.Target().DragEnter(d, keys, {10, 20}, effects[0]);
    // DragOver gets no data object, so the target answers from what DragEnter kept.
    t.Target().DragOver(keys, {11, 21}, effects[1]);
    t.Target().Drop(d, keys, {11, 21}, effects[2]);
    return effects;
}

struct Recorder {
    std::vector<std::vector<std::string>> calls;
    void Attach(AMFileNameDropTarget1& t) {
        // Each call's list is copied into calls, so later drops cannot change a recorded entry.
        t.OnFiles = [this](const std::vector<std::string>& f) { calls.push_back(f); };
    }
};

}  // namespace

TEST(FileDrop, ThreeFilesReachOnFilesOnceInSourceOrder) {
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    auto d =
        Files("file:///tmp/c.bmp\r\nfile:///tmp/a%20b.jpg\r\nfile:///home/u/%E5%86%99.bmp\r\n");
    EXPECT_EQ(DragAndDrop(t, d, 0),
              (std::vector<int32_t>{DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_MOVE}));
    ASSERT_EQ(r.calls.size(), 1u);
    // %20 decodes to a space and percent-encoded UTF-8 decodes to its raw bytes; the order follows
    // the lines.
    EXPECT_EQ(r.calls[0],
              (std::vector<std::string>{"/tmp/c.bmp", "/tmp/a b.jpg", "/home/u/写.bmp"}));
    EXPECT_EQ(t.Files(), r.calls[0]);
    EXPECT_EQ(t.Target().DataObject(), nullptr);  // forgotten after the drop
}

TEST(FileDrop, DataWithoutFileListIsRefusedThroughout) {
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    int steps = 0;
    // These handlers count every call, and a refused drag must reach neither of them.
    t.Target().OnDragEnter = [&](DropDataPtr&, uint32_t, int32_t&, Point) { ++steps; };
    t.Target().OnDragOver = [&](DropDataPtr&, uint32_t, int32_t&, Point) { ++steps; };
    auto d = TextOnly();
    for (uint32_t keys : {0u, MK_CONTROL, MK_CONTROL | MK_SHIFT})
        EXPECT_EQ(DragAndDrop(t, d, keys), std::vector<int32_t>(3, DROPEFFECT_NONE)) << keys;
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(steps, 0);
    // GetData is never called either, so the refusal rests on QueryGetData alone.
    EXPECT_EQ(d->gets, 0);
    // A refused drag also forgets the files of an earlier accepted one.
    auto files = Files("file:///tmp/a.bmp\r\n");
    int32_t effect = -1;
    // The file data is accepted first, then DragEnter runs again with text only; that replaces the
    // kept data, so the Drop that passes the file data still yields nothing.
    t.Target().DragEnter(files, 0, {}, effect);
    t.Target().DragEnter(d, 0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    t.Target().Drop(files, 0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_TRUE(r.calls.empty());
}

TEST(FileDrop, EffectFollowsKeysNotWhatSourceAllows) {
    const struct {
        uint32_t keys;
        int32_t effect;
    } cases[] = {
        {0, DROPEFFECT_MOVE},
        {MK_LBUTTON, DROPEFFECT_MOVE},
        {MK_SHIFT, DROPEFFECT_MOVE},
        {MK_CONTROL, DROPEFFECT_COPY},
        {MK_CONTROL | MK_LBUTTON | MK_RBUTTON, DROPEFFECT_COPY},
        {MK_CONTROL | MK_SHIFT, DROPEFFECT_LINK},
        {MK_CONTROL | MK_SHIFT | MK_MBUTTON, DROPEFFECT_LINK},
    };
    for (const auto& c : cases) {
        // Mouse button bits are ignored; Shift alone stays move, and only Ctrl with Shift gives
        // link.
        EXPECT_EQ(DropEffectForKeys(c.keys), c.effect) << c.keys;
        AMFileNameDropTarget1 t;
        EXPECT_EQ(DragAndDrop(t, Files("file:///x\r\n"), c.keys), std::vector<int32_t>(3, c.effect))
            << c.keys;
    }
    // The keys may change between steps; each step reports its own.
    AMFileNameDropTarget1 t;
    int32_t effect = -1;
    t.Target().DragEnter(Files("file:///x\r\n"), 0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    t.Target().DragOver(MK_CONTROL, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    // Drop with no data still reports link and uses the files kept since DragEnter.
    t.Target().Drop(nullptr, MK_CONTROL | MK_SHIFT, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
}

TEST(FileDrop, SecondDropReplacesTheFirstList) {
    AMFileNameDropTarget1 t;
    const std::vector<std::string>* seenFirst = nullptr;
    std::vector<std::string> firstContents, secondContents;
    int calls = 0;
    t.OnFiles = [&](const std::vector<std::string>& f) {
        if (++calls == 1) {
            seenFirst = &f;
            firstContents = f;
        } else {
            secondContents = f;
            EXPECT_NE(&f, seenFirst);  // a new list, not the old one refilled
        }
    };
    DragAndDrop(t, Files("file:///one.bmp\r\nfile:///two.bmp\r\n"), 0);
    EXPECT_EQ(t.Files(), firstContents);
    // MK_CONTROL makes this drop a copy, and its list still replaces the earlier one.
    DragAndDrop(t, Files("file:///three.bmp\r\n"), MK_CONTROL);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(firstContents, (std::vector<std::string>{"/one.bmp", "/two.bmp"}));
    EXPECT_EQ(secondContents, (std::vector<std::string>{"/three.bmp"}));
    EXPECT_EQ(t.Files(), secondContents);
}

TEST(FileDrop, DropInsideTheHandlerLeavesTheRunningListIntact) {
    AMFileNameDropTarget1 t;
    std::vector<std::string> seenAfterNested;
    bool nested = false;
    t.OnFiles = [&](const std::vector<std::string>& f) {
        if (nested) return;
        nested = true;
        // A complete nested drop runs while the outer handler still holds f; the nested flag stops
        // it from recursing a second time.
        DragAndDrop(t, Files("file:///inner.bmp\r\n"), 0);
        seenAfterNested = f;
    };
    DragAndDrop(t, Files("file:///outer.bmp\r\n"), 0);
    // f still names the outer file even though t.Files() now holds the inner list.
    EXPECT_EQ(seenAfterNested, (std::vector<std::string>{"/outer.bmp"}));
    EXPECT_EQ(t.Files(), (std::vector<std::string>{"/inner.bmp"}));
}

TEST(FileDrop, LongNamesArriveWhole) {
    // A name cut short would name another file, or none.
    const std::string name = "/tmp/" + std::string(291, 'n') + ".bmp";
    ASSERT_EQ(name.size(), 300u);
    std::string wide = "/tmp/";
    for (int i = 0; i < 280; ++i) wide += "写";  // 285 characters, 845 bytes
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    // QUrl percent-encodes the non-ASCII name, so this one arrives encoded while the first arrives
    // raw.
    const QByteArray encoded = QUrl::fromLocalFile(QString::fromStdString(wide)).toEncoded();
    DragAndDrop(t, Files("file://" + name + "\r\n" + encoded.toStdString() + "\r\n"), 0);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{name, wide}));
}

TEST(FileDrop, FailedGetDataGivesEmptyListAndStillCallsOnFiles) {
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    DragAndDrop(t, Files("file:///a.bmp\r\n"), 0);
    auto d = Files("file:///b.bmp\r\n");
    // This source offers a file list but fails to hand it out.
    d->getFails = true;
    // Acceptance came from QueryGetData, so the drop still answers move.
    EXPECT_EQ(DragAndDrop(t, d, 0)[2], DROPEFFECT_MOVE);
    ASSERT_EQ(r.calls.size(), 2u);
    // OnFiles still runs, with an empty list, and the earlier file list is gone.
    EXPECT_TRUE(r.calls[1].empty());
    EXPECT_TRUE(t.Files().empty());
}

TEST(FileDrop, LeaveForgetsTheDragAndALaterDropDoesNothing) {
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    auto d = Files("file:///a.bmp\r\n");
    int32_t effect = -1;
    t.Target().DragEnter(d, 0, {}, effect);
    t.Target().DragLeave();
    EXPECT_EQ(t.Target().DataObject(), nullptr);
    t.Target().DragOver(0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    t.Target().Drop(d, 0, {}, effect);  // the argument alone is not enough
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_TRUE(r.calls.empty());
}

TEST(DropTarget, FirstOfSeveralFormatsIsEnoughAndHandlersMayChangeTheEffect) {
    const FormatEtc formats[] = {{"image/png"}, {"text/uri-list"}};
    // Two accepted formats; the data below offers only the second, with an empty list, and is
    // still accepted.
    AMdroptarget1 t(formats, 2);
    EXPECT_EQ(t.FormatCount(), 2);
    EXPECT_EQ(t.Formats()[0].mimeType, "image/png");
    std::vector<std::string> steps;
    t.OnDragEnter = [&](DropDataPtr&, uint32_t k, int32_t& e, Point p) {
        steps.push_back("enter " + std::to_string(k) + " " + std::to_string(p.X));
        // The handler runs after the key-based effect is set and may overwrite it; DragOver's
        // handler changes nothing, so keys 0 give move.
        e = DROPEFFECT_COPY;
    };
    t.OnDragOver = [&](DropDataPtr&, uint32_t, int32_t&, Point) { steps.push_back("over"); };
    DropDataPtr received;
    t.OnDrop = [&](DropDataPtr& d, uint32_t, int32_t& e, Point) {
        received = d;
        e = DROPEFFECT_NONE;
    };
    auto d = std::make_shared<FakeData>();
    d->formats["text/uri-list"] = "";
    int32_t effect = -1;
    // MK_LBUTTON is recorded as 1, together with the point's X of 7.
    t.DragEnter(d, MK_LBUTTON, {7, 8}, effect);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    t.DragOver(0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    // Drop hands OnDrop the object kept since DragEnter, not the null argument; this handler
    // records no step.
    t.Drop(nullptr, 0, {}, effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(received, d);
    EXPECT_EQ(steps, (std::vector<std::string>{"enter 1 7", "over"}));
}

TEST(UriList, OnlyLocalFilesInOrder) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"# comment\r\nfile:///a\r\n", {"/a"}},
        {"file:///a\nfile:///b", {"/a", "/b"}},  // bare LF and no final line end
        {"  file:///a  \r\n\r\n", {"/a"}},
        {"https://example.com/x.png\r\nfile:///a\r\n", {"/a"}},
        {"file://localhost/tmp/x\r\n", {"/tmp/x"}},
        {"file://otherhost/tmp/x\r\n", {}},
        {"/tmp/not-a-uri\r\nfile:///a%2Bb%25\r\n", {"/a+b%"}},
        {"file:\r\n", {}},
        {"file:///tmp/a%00b.bmp\r\nfile:///c\r\n", {"/c"}},  // a zero byte would cut the name
        // Relative names, and names that are not UTF-8 raw or once decoded.
        {"file:photo.png\r\nfile:sub/x.bmp\r\nfile:///ok\r\n", {"/ok"}},
        {"file:///a\xff.bmp\r\nfile:///%FF.bmp\r\nfile:///%C3%28\r\nfile:///%ED%A0%80\r\n", {}},
        {"file:///%E5%86%99\xc3\xa9\r\n", {"/\xe5\x86\x99\xc3\xa9"}},
    };
    // Lines are trimmed and blank lines and # comments skipped; only file URLs with an empty or
    // localhost host and an absolute path survive, percent-decoded, and any line whose name would
    // hold a zero byte or invalid UTF-8, raw or decoded, is dropped whole.
    for (const auto& c : cases) EXPECT_EQ(LocalFilesFromUriList(c.text), c.names) << c.text;
    // A raw zero byte inside the text, as the fuzzer found it.
    const std::string raw("file:///tmp/a.bm\0x.bmp\r\nfile:///d\r\n", 35);
    EXPECT_EQ(LocalFilesFromUriList(raw), std::vector<std::string>{"/d"});
}

TEST(MimeDropData, FileListOnlyWithLocalFiles) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.bmp"), QUrl("https://example.com/c.png")});
    QMimeData web;
    web.setUrls({QUrl("https://example.com/c.png")});
    QMimeData text;
    text.setText("/tmp/a.bmp");
    // A local file mixed with a web URL still offers the file list, and only the local name is
    // returned from it.
    EXPECT_TRUE(MimeDropData(&files).QueryGetData(kFileListFormat));
    EXPECT_FALSE(MimeDropData(&web).QueryGetData(kFileListFormat));
    EXPECT_FALSE(MimeDropData(&text).QueryGetData(kFileListFormat));
    EXPECT_TRUE(MimeDropData(&text).QueryGetData({"text/plain"}));
    EXPECT_EQ(AMFileNameDropTarget1::GetFileNames(MimeDropData(&files)),
              (std::vector<std::string>{"/tmp/a b.bmp"}));
    // Plain text does not offer the file list, so GetData for it gives nothing.
    EXPECT_EQ(MimeDropData(&text).GetData(kFileListFormat), std::nullopt);
    // The drag's data may be gone before the target lets go of it.
    auto gone = std::make_unique<QMimeData>();
    gone->setUrls({QUrl::fromLocalFile("/tmp/a.bmp")});
    // The wrapper is built from a raw pointer it does not own, and once the QMimeData is destroyed
    // it must answer as if nothing were offered.
    MimeDropData wrapper(gone.get());
    gone.reset();
    EXPECT_FALSE(wrapper.QueryGetData(kFileListFormat));
    EXPECT_EQ(wrapper.GetData(kFileListFormat), std::nullopt);
}

TEST(FileDropForwarder, AnswersQtDragEventsAndTakesDropsAsCopies) {
    AMFileNameDropTarget1 t;
    Recorder r;
    r.Attach(t);
    FileDropForwarder f(t);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/one.bmp"), QUrl::fromLocalFile("/tmp/two.bmp")});

    DragAnswer a = f.Enter(&files, Qt::NoModifier, Qt::LeftButton, {});
    EXPECT_TRUE(a.accept);
    // With no modifier, Enter accepts and proposes a move, as DropEffectForKeys(0) does.
    EXPECT_EQ(a.action, Qt::MoveAction);
    a = f.Move(Qt::ControlModifier, Qt::LeftButton, {});
    EXPECT_EQ(a.action, Qt::CopyAction);
    a = f.Move(Qt::ControlModifier | Qt::ShiftModifier, Qt::LeftButton, {});
    EXPECT_EQ(a.action, Qt::LinkAction);
    // Whatever the modifiers, Drop answers CopyAction when it takes the files.
    a = f.Drop(&files, Qt::NoModifier, Qt::NoButton, {});
    EXPECT_TRUE(a.accept);
    EXPECT_EQ(a.action, Qt::CopyAction);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{"/tmp/one.bmp", "/tmp/two.bmp"}));

    QMimeData text;
    text.setText("hello");
    // Text is refused at every step, and Move after a refused Enter is refused too.
    EXPECT_FALSE(f.Enter(&text, Qt::NoModifier, Qt::LeftButton, {}).accept);
    EXPECT_FALSE(f.Move(Qt::NoModifier, Qt::LeftButton, {}).accept);
    EXPECT_FALSE(f.Drop(&text, Qt::NoModifier, Qt::NoButton, {}).accept);
    f.Enter(&files, Qt::NoModifier, Qt::LeftButton, {});
    // Leave forgets the accepted Enter, so the following Drop is not taken and OnFiles is not
    // called again.
    f.Leave();
    EXPECT_FALSE(f.Drop(&files, Qt::NoModifier, Qt::NoButton, {}).accept);
    EXPECT_EQ(r.calls.size(), 1u);
    // KeyStateFrom merges the Qt modifiers and buttons into the MK_ flag set the targets use.
    EXPECT_EQ(
        KeyStateFrom(Qt::ControlModifier | Qt::ShiftModifier, Qt::LeftButton | Qt::RightButton),
        MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_RBUTTON);
}
