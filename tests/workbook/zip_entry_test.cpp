// EntryStream: the bytes of deflated (ISA-L) and stored (libzip) entries, and
// the refusal of an entry whose data or zip directory is damaged.
#include "base/errors.h"
#include "workbook/zip/ziparchive.h"
#include "support/workbookfixtures.h"

#include <QFile>

#include <zip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace dn;

namespace {

// Text of `size` bytes that deflates into dynamic blocks and back references
// (a run of words from a small vocabulary, with numbers).
std::string sheetLikeText(std::size_t size)
{
    static const char *const words[] = {"<row r=\"", "\"><c t=\"s\"><v>", "</v></c>", "Schraube", "M8x40",
                                        "Mutter ", "Stück", "verzinkt ", "DIN 933 ", "</row>"};
    std::string text;
    std::uint32_t seed = 12345;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 10];
        text += std::to_string((seed >> 8) % 1000);
    }
    text.resize(size);
    return text;
}

// A zip with the single entry content.xml, deflated or stored.
std::string zipBytes(const test::TempDir &dir, const std::string &content, bool deflated)
{
    const QString path = dir.path("entry.zip");
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t *source = zip ? zip_source_buffer(zip, content.data(), content.size(), 0) : nullptr;
    const zip_int64_t index = source ? zip_file_add(zip, "content.xml", source, 0) : -1;
    if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0
        || zip_close(zip) != 0)
        throw std::runtime_error("cannot write zip");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read zip");
    return file.readAll().toStdString();
}

std::uint32_t get32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void put32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// Offsets of one field in the local header and in the central directory.
struct Field {
    std::size_t local, central;
};
constexpr Field kCrc{14, 16}, kCompressedSize{18, 20}, kSize{22, 24};

// Changes a field of the entry in both headers, as a consistent writer would.
void patch(std::string &bytes, Field field, const std::function<std::uint32_t(std::uint32_t)> &change)
{
    const std::size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
    ASSERT_EQ(get32(bytes, 0), 0x04034b50u);
    ASSERT_NE(central, std::string::npos);
    put32(bytes, field.local, change(get32(bytes, field.local)));
    put32(bytes, central + field.central, change(get32(bytes, central + field.central)));
}

// Where the entry's (compressed) data starts.
std::size_t dataStart(const std::string &bytes)
{
    auto get16 = [&](std::size_t at) { return std::size_t(std::uint8_t(bytes[at])) | std::size_t(std::uint8_t(bytes[at + 1])) << 8; };
    return 30 + get16(26) + get16(28);
}

std::string readAll(const QString &path, bool readAhead)
{
    ZipArchive archive(path);
    EntryStream stream(archive, 0, readAhead);
    std::string text;
    for (std::string_view chunk = stream.next(); !chunk.empty(); chunk = stream.next())
        text += chunk;
    return text;
}

TEST(ZipEntry, GivesTheBytesOfDeflatedAndStoredEntries)
{
    test::TempDir dir;
    // Empty, within one chunk, and across many chunks of the stream.
    for (std::size_t size : {std::size_t(0), std::size_t(1000), std::size_t(3 << 20) + 17}) {
        const std::string content = sheetLikeText(size);
        for (bool deflated : {true, false}) {
            test::writeFile(dir.path("ok.zip"), zipBytes(dir, content, deflated));
            for (bool readAhead : {false, true})
                EXPECT_TRUE(readAll(dir.path("ok.zip"), readAhead) == content)
                    << size << " bytes, deflated " << deflated << ", readAhead " << readAhead;
        }
    }
}

struct DamageCase {
    friend void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    bool deflated;
    std::function<void(std::string &)> damage; // applied to the zip's bytes
    const char *cause; // expected cause after "the workbook is damaged: content.xml: "
};

constexpr std::size_t kContentSize = 600 * 1024; // more than two chunks

class ZipEntryDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ZipEntryDamage, IsRefusedNamingTheEntry)
{
    const DamageCase &c = GetParam();
    test::TempDir dir;
    std::string bytes = zipBytes(dir, sheetLikeText(kContentSize), c.deflated);
    c.damage(bytes);
    if (testing::Test::HasFatalFailure())
        return;
    test::writeFile(dir.path("damaged.zip"), bytes);
    for (bool readAhead : {false, true}) {
        try {
            readAll(dir.path("damaged.zip"), readAhead);
            ADD_FAILURE() << "no error, readAhead " << readAhead;
        } catch (const WorkbookError &e) {
            EXPECT_EQ(e.file(), dir.path("damaged.zip"));
            EXPECT_EQ(e.cause(), QStringLiteral("the workbook is damaged: content.xml: ") + QString::fromUtf8(c.cause))
                << "readAhead " << readAhead;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zip, ZipEntryDamage,
    testing::Values(
        DamageCase{"DeflatedWrongCrc", true, [](std::string &b) { patch(b, kCrc, [](auto v) { return v ^ 1; }); },
                   "its CRC-32 does not match the zip directory"},
        DamageCase{"StoredWrongCrc", false, [](std::string &b) { patch(b, kCrc, [](auto v) { return v ^ 1; }); },
                   "CRC error"},
        // The directory promises more than the data holds.
        DamageCase{"DeflatedShorterThanItsSize", true,
                   [](std::string &b) { patch(b, kSize, [](auto v) { return v + 10; }); },
                   "it inflates to 614400 bytes, but its zip directory gives 614410"},
        // ... and less: refused as soon as the data passes it.
        DamageCase{"DeflatedLongerThanItsSize", true,
                   [](std::string &b) { patch(b, kSize, [](auto v) { return v - 300000; }); },
                   "it inflates to more than the 314400 bytes its zip directory gives"},
        DamageCase{"StoredLongerThanItsSize", false,
                   [](std::string &b) { patch(b, kSize, [](auto v) { return v - 300000; }); },
                   "it inflates to more than the 314400 bytes its zip directory gives"},
        // A block type that does not exist (BFINAL set, BTYPE 11).
        DamageCase{"InvalidDeflateBlock", true, [](std::string &b) { b[dataStart(b)] = '\x07'; },
                   "its compressed data is invalid"},
        // Bytes overwritten in the middle of the Huffman-coded data.
        DamageCase{"GarbledDeflateData", true,
                   [](std::string &b) {
                       const std::size_t start = dataStart(b) + 2000;
                       for (std::size_t i = start; i < start + 512; ++i)
                           b[i] = char(0xFF);
                   },
                   "its compressed data is invalid"},
        // The compressed data ends in the middle of the stream.
        DamageCase{"TruncatedDeflateData", true,
                   [](std::string &b) { patch(b, kCompressedSize, [](auto v) { return v / 2; }); },
                   "its compressed data ends early"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
