/*
 * Checks the bytes of an sfnt font before ImGui's rasteriser sees them. check_font_data reads the
 * header and table directory, checks that every table lies inside the file and that its checksum
 * matches, and notes the offsets of the tables it knows. It then requires the tables the outline
 * kind needs, checks that head, maxp, hhea, hmtx, loca and glyf agree, and finally hands the
 * character map to check_cmap. Bytes does no bounds checking of its own, so each step checks
 * lengths before it reads, and later steps rely on the earlier ones having passed. The first fault
 * found is returned as a text.
 */
#include "runner/font_check.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace zintu::runner {

namespace {

// Packs four characters big-endian, the form tags take in the directory, so tag("cmap") compares
// directly with a read u32. Being constexpr, the table of known tags is built at compile time.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

// Bytes outside printable ASCII become '?', so a damaged tag cannot put control characters into
// the log.
std::string tag_text(std::uint32_t t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((t >> shift) & 0xFF);
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

// Big-endian reads; callers check the bounds first.
struct Bytes {
    std::span<const std::uint8_t> d;
    // Big-endian: the bytes 00 01 00 00 read as u32(0) give 0x00010000.
    std::uint32_t u16(std::size_t at) const { return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1]; }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
};

struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The checksum of a table: its bytes as big-endian 32-bit words, the last one padded with
// zeros. The head table's checksum is taken with its checkSumAdjustment field as zero.
std::uint32_t checksum(std::span<const std::uint8_t> table, bool head) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // For head, the word at offset 8 (bytes 8 to 11, checkSumAdjustment) counts as zero.
            // Past the end, missing bytes count as zero: a 6-byte table adds a last word of its
            // bytes 4 and 5 followed by two zero bytes.
            const std::uint8_t b = i + k < table.size() && !(head && i == 8) ? table[i + k] : 0;
            word = word << 8 | b;
        }
        // Unsigned addition wraps modulo 2^32, which is how the sum is defined.
        sum += word;
    }
    return sum;
}

// The character map subtables: each inside the table, with a length that fits.
Result<void> check_cmap(Bytes f, Table t) {
    // This subspan is in bounds because check_font_data already confirmed that the table lies
    // inside the file.
    const Bytes c{f.d.subspan(t.offset, t.length)};
    if (t.length < 4) return fail("la tabla cmap es demasiado corta");
    const std::size_t count = c.u16(2);
    // Four header bytes, then one 8-byte record per subtable: a count of 3 needs 28 bytes.
    if (4 + 8 * count > t.length) return fail("la tabla cmap anuncia más subtablas de las que tiene");
    bool unicode = false;
    for (std::size_t i = 0; i < count; ++i) {
        // The rasteriser looks characters up in a Unicode map only.
        const std::uint32_t platform = c.u16(4 + 8 * i), encoding = c.u16(4 + 8 * i + 2);
        // Platform 0 is Unicode; platform 3 counts only with encoding 1 (BMP) or 10 (full
        // repertoire).
        unicode = unicode || platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const std::size_t at = c.u32(4 + 8 * i + 4);
        // `at` is measured from the start of cmap; there must be room for the format and a 16-bit
        // length.
        if (at + 4 > t.length) return fail("una subtabla de cmap sale de la tabla");
        const std::uint32_t format = c.u16(at);
        std::size_t length = 0;
        // Formats 8, 10, 12 and 13 keep a 32-bit length at +4, format 14 keeps one at +2, and
        // every other format keeps a 16-bit length at +2.
        if (format == 8 || format == 10 || format == 12 || format == 13) {
            if (at + 8 > t.length) return fail("una subtabla de cmap sale de la tabla");
            length = c.u32(at + 4);
        } else if (format == 14) {
            if (at + 6 > t.length) return fail("una subtabla de cmap sale de la tabla");
            length = c.u32(at + 2);
        } else {
            length = c.u16(at + 2);
        }
        // No subtable is shorter than its own 4-byte format and length fields.
        if (length < 4 || at + length > t.length)
            return fail(fmt::format("la subtabla de cmap de formato {} sale de la tabla", format));
        if (format == 4) {
            if (length < 14) return fail("la subtabla de cmap de formato 4 es demasiado corta");
            // segCountX2 at +6 holds twice the segment count. The 14-byte header, four 2-byte
            // arrays per segment and a 2-byte pad give 16 + 8*segments: a segCountX2 of 10 means 5
            // segments and at least 56 bytes.
            const std::size_t segments = c.u16(at + 6) / 2;
            if (16 + 8 * segments > length) return fail("la subtabla de cmap de formato 4 anuncia más tramos de los que tiene");
        }
    }
    if (!unicode) return fail("la fuente no tiene mapa de caracteres Unicode");
    return {};
}

}  // namespace

Result<void> check_font_data(std::span<const std::uint8_t> data) {
    const Bytes f{data};
    // 12 bytes is the fixed header in front of the table directory.
    if (data.size() < 12) return fail(fmt::format("el archivo tiene solo {} bytes", data.size()));
    const std::uint32_t version = f.u32(0);
    const bool outlines_cff = version == tag("OTTO");
    // 0x00010000 and 'true' mark TrueType outlines; 'OTTO' marks CFF outlines.
    if (version != 0x00010000u && version != tag("true") && !outlines_cff)
        return fail("no es una fuente TrueType ni OpenType");
    const std::size_t count = f.u16(4);
    if (count == 0) return fail("la fuente no tiene tablas");
    // Each directory entry takes 16 bytes: 10 tables need 172 bytes.
    if (12 + 16 * count > data.size()) return fail(fmt::format("el archivo está cortado ({} bytes)", data.size()));

    enum { Cmap, Head, Hhea, Hmtx, Maxp, Loca, Glyf, Cff, Known };
    constexpr std::array<std::uint32_t, Known> known = {tag("cmap"), tag("head"), tag("hhea"), tag("hmtx"),
                                                        tag("maxp"), tag("loca"), tag("glyf"), tag("CFF ")};
    std::array<std::optional<Table>, Known> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 12 + 16 * i;
        const std::uint32_t name = f.u32(entry);
        const Table t{f.u32(entry + 8), f.u32(entry + 12)};
        // Written as length > size - offset so that offset + length cannot overflow.
        if (t.offset > data.size() || t.length > data.size() - t.offset)
            return fail(fmt::format("la tabla {} sale del archivo (cortado: {} bytes)", tag_text(name), data.size()));
        if (checksum(data.subspan(t.offset, t.length), name == tag("head")) != f.u32(entry + 4))
            return fail(fmt::format("la suma de comprobación de la tabla {} no cuadra", tag_text(name)));
        // When a tag appears twice, the later entry wins.
        for (std::size_t k = 0; k < known.size(); ++k)
            if (known[k] == name) tables[k] = t;
    }
    // Returns the first absent tag in argument order, so the message names a single table.
    const auto missing = [&](auto... which) -> std::optional<std::string> {
        for (int k : {which...})
            if (!tables[static_cast<std::size_t>(k)]) return tag_text(known[static_cast<std::size_t>(k)]);
        return std::nullopt;
    };
    const std::optional<std::string> absent =
        outlines_cff ? missing(Cmap, Head, Hhea, Hmtx, Maxp, Cff) : missing(Cmap, Head, Hhea, Hmtx, Maxp, Loca, Glyf);
    if (absent) return fail(fmt::format("falta la tabla {}", *absent));

    const Table head = *tables[Head], hhea = *tables[Hhea], hmtx = *tables[Hmtx], maxp = *tables[Maxp];
    // head must hold its 54 bytes and the fixed value the format places at offset 12.
    if (head.length < 54 || f.u32(head.offset + 12) != 0x5F0F3CF5u) return fail("la tabla head no es válida");
    if (maxp.length < 6) return fail("la tabla maxp es demasiado corta");
    // numGlyphs sits at offset 4 of maxp, so 6 bytes are enough.
    const std::size_t glyphs = f.u16(maxp.offset + 4);
    if (glyphs == 0) return fail("la fuente no tiene glifos");
    if (hhea.length < 36) return fail("la tabla hhea es demasiado corta");
    // numberOfHMetrics sits at offset 34 of hhea. It must be at least 1 and at most the glyph
    // count.
    const std::size_t metrics = f.u16(hhea.offset + 34);
    if (metrics == 0 || metrics > glyphs) return fail("la tabla hhea no cuadra con el número de glifos");
    // Full 4-byte metrics come first, then 2-byte side bearings for the remaining glyphs: 100
    // glyphs with 60 metrics need 240 + 80 = 320 bytes.
    if (hmtx.length < 4 * metrics + 2 * (glyphs - metrics)) return fail("la tabla hmtx es demasiado corta");

    if (!outlines_cff) {
        const Table loca = *tables[Loca], glyf = *tables[Glyf];
        // indexToLocFormat at offset 50 of head: 0 means 16-bit offsets stored halved, 1 means
        // 32-bit offsets.
        const std::uint32_t format = f.u16(head.offset + 50);
        if (format > 1) return fail("la tabla head da un formato de loca desconocido");
        const std::size_t entry = format == 0 ? 2 : 4;
        // glyphs + 1 entries are needed, because the last entry marks where the final glyph ends.
        if (loca.length < entry * (glyphs + 1)) return fail("la tabla loca es demasiado corta");
        std::size_t previous = 0;
        // Offsets that never decrease and stay within glyf keep every glyph's range [loca[g],
        // loca[g+1]) inside the table. The glyph named in the error is the one whose range ends at
        // entry g.
        for (std::size_t g = 0; g <= glyphs; ++g) {
            const std::size_t at = loca.offset + entry * g;
            const std::size_t offset = format == 0 ? std::size_t{f.u16(at)} * 2 : std::size_t{f.u32(at)};
            if (offset < previous || offset > glyf.length)
                return fail(fmt::format("el glifo {} sale de la tabla glyf", g == 0 ? 0 : g - 1));
            previous = offset;
        }
    }
    // The character map is checked last, only once everything else has passed.
    return check_cmap(f, *tables[Cmap]);
}

}  // namespace zintu::runner
