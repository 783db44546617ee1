// Allocation that reports failure as a status instead of an exception, for the
// detector routines whose contract names a code for running out of memory.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace ridgewise {

// Makes v hold n copies of value; false (v unchanged) when memory runs out.
template <class T>
bool try_assign(std::vector<T>& v, std::size_t n, const T& value = T{}) noexcept
{
    try {
        std::vector<T> fresh(n, value);
        v.swap(fresh);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace ridgewise
