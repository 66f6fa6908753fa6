/*
 * Sparse byte memory built from 64 KiB pages. A page is allocated by Writable on first write, and
 * a null page reads as all 0xFF. Every range operation walks its range in chunks clipped at page
 * boundaries, so one call may touch several pages. Erase and whole-page erases free pages again.
 */
#include "sim/SimMemory.h"

#include <algorithm>

namespace qir::sim {

// The page count rounds up: a size of 100000 gives two pages, the second only partly inside the
// memory.
SimMemory::SimMemory(std::size_t size)
    : m_size(size), m_pages((size + PAGE_SIZE - 1) / PAGE_SIZE) {}

void SimMemory::Erase() {
    for (auto& page : m_pages)
        page.reset();
}

// With offset 65530 and count 10, the first chunk is 6 bytes at the end of page 0, and the second
// is 4 bytes at the start of page 1.
void SimMemory::EraseRange(std::size_t offset, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PAGE_SIZE;
        const std::size_t n = std::min(count - done, PAGE_SIZE - inPage);
        auto& page = m_pages[at / PAGE_SIZE];
        // Only a chunk covering the whole page frees it. A partial chunk is overwritten with 0xFF.
        // A null page is already erased and is skipped.
        if (page && n == PAGE_SIZE)
            page.reset(); // a wholly erased page costs nothing again
        else if (page)
            std::fill_n(page->begin() + static_cast<std::ptrdiff_t>(inPage), n, std::uint8_t{0xFF});
        done += n;
    }
}

SimMemory::Page& SimMemory::Writable(std::size_t index) {
    auto& page = m_pages[index];
    if (!page) {
        // A new page starts as 0xFF so that the bytes this write does not touch still read as
        // erased.
        page = std::make_unique<Page>();
        page->fill(0xFF);
    }
    return *page;
}

void SimMemory::Read(std::size_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PAGE_SIZE;
        const std::size_t n = std::min(out.size() - done, PAGE_SIZE - inPage);
        const Page* page = m_pages[at / PAGE_SIZE].get();
        if (page)
            std::copy_n(page->begin() + static_cast<std::ptrdiff_t>(inPage), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
        else
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done), n, std::uint8_t{0xFF});
        done += n;
    }
}

void SimMemory::Write(std::size_t offset, std::span<const std::uint8_t> bytes, bool andWithOld) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PAGE_SIZE;
        const std::size_t n = std::min(bytes.size() - done, PAGE_SIZE - inPage);
        Page& page = Writable(at / PAGE_SIZE);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t& cell = page[inPage + i];
            // With andWithOld, old 0xF0 and new 0x3C give 0x30: bits can only be cleared until the
            // memory is erased.
            cell = andWithOld ? static_cast<std::uint8_t>(cell & bytes[done + i]) : bytes[done + i];
        }
        done += n;
    }
}

std::uint32_t SimMemory::Sum(std::size_t offset, std::size_t count) const {
    std::uint32_t sum = 0;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PAGE_SIZE;
        const std::size_t n = std::min(count - done, PAGE_SIZE - inPage);
        if (const Page* page = m_pages[at / PAGE_SIZE].get()) {
            for (std::size_t i = 0; i < n; ++i)
                sum += (*page)[inPage + i];
        } else {
            // An unallocated chunk counts as n bytes of 0xFF without allocating anything; a whole
            // page adds 16711680. The sum wraps modulo 2^32.
            sum += static_cast<std::uint32_t>(n * 0xFF);
        }
        done += n;
    }
    return sum;
}

std::vector<std::uint8_t> SimMemory::Copy() const {
    std::vector<std::uint8_t> all(m_size);
    Read(0, all);
    return all;
}

bool SimMemory::RestorePage(std::size_t index, std::span<const std::uint8_t> bytes) {
    if (index >= m_pages.size() || bytes.size() != PAGE_SIZE)
        return false;
    // The page is allocated even if its saved bytes are all 0xFF, so AllocatedPages afterwards
    // counts it.
    Page& page = Writable(index);
    std::copy(bytes.begin(), bytes.end(), page.begin());
    return true;
}

std::size_t SimMemory::AllocatedPages() const {
    // Counts non-null pages, which are the pages PageAt returns for saving.
    return static_cast<std::size_t>(
        std::count_if(m_pages.begin(), m_pages.end(), [](const auto& p) { return p != nullptr; }));
}

} // namespace qir::sim
