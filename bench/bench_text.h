// Deterministic article texts for the benchmark workbook: designations, second designations,
// product groups, discount groups, match codes and long texts, in the German of a sanitary and
// electrical wholesaler. Everything is a pure function of its seed, so the workbook is the same
// on every machine and every run.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// splitmix64: small, fast and good enough to make test data look irregular.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n)
    {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // True with probability percent/100.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Seed for item `index` of the pool `pool`, so each pool entry can be rebuilt on its own.
std::uint64_t itemSeed(std::uint32_t pool, std::uint64_t index);

// Article designation (Bezeichnung1): 10 to about 110 characters, umlauts, now and then a ';'
// or an '&'. Different indices may give the same text; callers deduplicate.
std::string designation(std::uint64_t index);
// Match code derived from a designation: upper case, no blanks, at most 15 characters.
std::string matchCode(const std::string &designation, std::uint64_t index);
// Second designation (Bezeichnung2): packing or usage note.
std::string secondDesignation(std::uint64_t index);
// Product group code and description; distinct for index < productGroupCount.
inline constexpr std::uint32_t productGroupCount = 320;
std::string productGroupCode(std::uint32_t index);
std::string productGroupName(std::uint32_t index);
// Discount group code and description; distinct for index < discountGroupCount.
inline constexpr std::uint32_t discountGroupCount = 64;
std::string discountGroupCode(std::uint32_t index);
std::string discountGroupName(std::uint32_t index);
// Long text of about 150 to 800 characters made of sentences; practically never repeats.
std::string longText(std::uint64_t index);

} // namespace bench
