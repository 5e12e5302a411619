#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An ordered list of object references, as the core's collections use them. It does not own
// its objects: whoever owns them frees them (see FreeListObjects). Removing the first slot is
// O(1), because the core frees its lists front first; removing near the end is cheap too, because
// objects leave a list from its end (the newest phrase, its entries, the question letter).
template <class T>
class TObjectList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size() - head_); }
  T* operator[](int32_t index) const { return items_[head_ + static_cast<size_t>(index)]; }
  T* Last() const { return items_.back(); }

  void Add(T* item) { items_.push_back(item); }

  // Removes the slot at Index (0 <= Index < Count).
  void Delete(int32_t index) {
    if (index == 0) {
      ++head_;
      if (head_ == items_.size()) {
        items_.clear();
        head_ = 0;
      } else if (head_ >= 1024 && head_ * 2 >= items_.size()) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
      return;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(head_ + static_cast<size_t>(index)));
  }

  // Position of Item (compared by identity), or -1. Searches from the front.
  int32_t IndexOf(const T* item) const {
    for (size_t i = head_; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int32_t>(i - head_);
    return -1;
  }

  // Removes Item's slot, looking at the front first and then from the back, where the objects
  // that leave a list stand. Returns false when Item is not in the list.
  bool Remove(const T* item) {
    if (Count() == 0) return false;
    if (items_[head_] == item) {
      Delete(0);
      return true;
    }
    for (size_t i = items_.size(); i-- > head_ + 1;) {
      if (items_[i] == item) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }

  auto begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
  size_t head_ = 0;  // slots before head_ have been deleted from the front
};
