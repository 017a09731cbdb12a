#pragma once

// A bounded multi-producer, single-consumer queue of sequence-numbered cells. Each producer
// claims a cell by moving the tail on, fills it, then publishes it through the cell's sequence;
// the one consumer takes cells in order. Neither side allocates, blocks or waits for the other:
// a push into a full queue fails, and a pop stops at a cell whose producer has claimed it but not
// yet filled it (that item and any after it wait for the next pop). Each producer's items come
// out in the order it pushed them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename Item, size_t capacity>
class BoundedMpscQueue
{
public:
    static_assert (capacity > 0 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");

    BoundedMpscQueue() noexcept
    {
        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread. False when the queue is full. */
    bool push (const Item& item) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

            if (difference == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = tail.load (std::memory_order_relaxed);
            }
        }
    }

    /** One consumer thread at a time. False when nothing is ready. */
    bool pop (Item& item) noexcept
    {
        auto& cell = cells[head & mask];

        if (! isPublished (cell))
            return false;

        item = cell.item;
        cell.sequence.store (head + capacity, std::memory_order_release);
        ++head;
        return true;
    }

    /** The consumer's thread, or any thread while no pop can run: whether a pop would take an
        item now. */
    bool hasReadyItem() const noexcept { return isPublished (cells[head & mask]); }

private:
    static constexpr size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Item item {};
    };

    bool isPublished (const Cell& cell) const noexcept
    {
        return (std::intptr_t) cell.sequence.load (std::memory_order_acquire) - (std::intptr_t) (head + 1) >= 0;
    }

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<size_t> tail { 0 };
    alignas (64) size_t head = 0;
};
