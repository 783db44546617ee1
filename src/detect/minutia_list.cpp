#include "detect/records.h"

#include <new>

namespace ridgewise {

int MinutiaList::create(int capacity)
{
    std::vector<Minutia> fresh;
    try {
        fresh.reserve(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return kListNoMemoryForSlots;
    }
    items_ = std::move(fresh);
    capacity_ = capacity;
    return 0;
}

int MinutiaList::grow(int step)
{
    try {
        items_.reserve(static_cast<std::size_t>(capacity_) + static_cast<std::size_t>(step));
    } catch (const std::bad_alloc&) {
        return kListNoMemoryToGrow;
    }
    capacity_ += step;
    return 0;
}

int MinutiaList::append(const Minutia& minutia)
{
    if (count() >= capacity_) {
        if (const int rc = grow(); rc != 0) return rc;
    }
    items_.push_back(minutia);  // cannot allocate: capacity is reserved
    return 0;
}

int MinutiaList::remove_at(int index)
{
    if (index < 0 || index >= count()) return kRemoveIndexOutOfRange;
    items_.erase(items_.begin() + index);
    return 0;
}

}  // namespace ridgewise
