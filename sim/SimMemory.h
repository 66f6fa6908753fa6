#pragma once
// The memory of one simulated device: `size` bytes that read 0xFF until written. Only pages
// that hold written bytes are allocated, so a large flash costs nothing until it is programmed
// and an erase gives the memory back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qir::sim {

class SimMemory {
public:
    static constexpr std::size_t PAGE_SIZE = 64 * 1024;
    using Page = std::array<std::uint8_t, PAGE_SIZE>;

    explicit SimMemory(std::size_t size = 0);

    std::size_t Size() const { return m_size; }
    // Every byte back to 0xFF.
    void Erase();
    // Bytes [offset, offset + count) back to 0xFF; the range must lie inside the memory.
    void EraseRange(std::size_t offset, std::size_t count);
    // Bytes [offset, offset + out.size()) into `out`; the range must lie inside the memory.
    void Read(std::size_t offset, std::span<std::uint8_t> out) const;
    // Writes bytes; `andWithOld` keeps only bits that are set in both (how flash programs).
    void Write(std::size_t offset, std::span<const std::uint8_t> bytes, bool andWithOld);
    // 32-bit sum of the bytes [offset, offset + count).
    std::uint32_t Sum(std::size_t offset, std::size_t count) const;
    // The whole memory as one buffer (for tests to read).
    std::vector<std::uint8_t> Copy() const;

    // Allocated pages, for saving and restoring the memory: index and contents.
    std::size_t PageCount() const { return m_pages.size(); }
    const Page* PageAt(std::size_t index) const { return m_pages[index].get(); }
    // Fills a page from saved contents; false when the index lies outside the memory.
    bool RestorePage(std::size_t index, std::span<const std::uint8_t> bytes);
    std::size_t AllocatedPages() const;

private:
    Page& Writable(std::size_t index);

    std::size_t m_size = 0;
    std::vector<std::unique_ptr<Page>> m_pages; // null: every byte 0xFF
};

} // namespace qir::sim
