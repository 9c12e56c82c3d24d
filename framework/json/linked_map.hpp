/*
 * Keeps key/value pairs in one vector in insertion order and, once there are more than 32, adds a
 * hash index from key to vector position. Lookups, inserts and erases all go through position(),
 * which hides whether the index or a scan gave the answer and returns size() for a missing key.
 * append() and rebuild_index() keep the index in step with the vector, so code that adds, removes
 * or reorders entries by other means must rebuild or reset it.
 */
#pragma once
// Map that keeps its entries in insertion order (the order of a JSON
// document when read from one). Assigning to an existing key replaces the
// value in place. Small maps are searched linearly; larger ones get a hash
// index.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace framework {

namespace detail {
// Lets an index with std::string keys be searched by string_view without building a std::string
// first. That takes both is_transparent here and std::equal_to<> in the index type, and relies on
// equal text hashing alike.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

template <class K, class V>
class LinkedMap {
public:
    using key_type = K;
    using mapped_type = V;
    // Keys must not be changed through iterators.
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    LinkedMap() = default;
    // A repeated key keeps its first place and takes the last value: {a,1}, {b,2}, {a,3} gives
    // a=3, b=2.
    LinkedMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) insert_or_assign(item.first, item.second);
    }
    // The index is held by unique_ptr and so can't be copied along; each copy builds its own from
    // its own entries.
    LinkedMap(const LinkedMap& other) : items_(other.items_) { rebuild_index(); }
    LinkedMap(LinkedMap&&) noexcept = default;
    LinkedMap& operator=(const LinkedMap& other) {
        if (this != &other) {
            items_ = other.items_;
            rebuild_index();
        }
        return *this;
    }
    LinkedMap& operator=(LinkedMap&&) noexcept = default;

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    void clear() noexcept {
        items_.clear();
        index_.reset();
    }

    template <class Key>
    iterator find(const Key& key) {
        return items_.begin() + static_cast<std::ptrdiff_t>(position(key));
    }
    template <class Key>
    const_iterator find(const Key& key) const {
        return items_.begin() + static_cast<std::ptrdiff_t>(position(key));
    }
    template <class Key>
    bool contains(const Key& key) const {
        return position(key) != items_.size();
    }
    template <class Key>
    const V& at(const Key& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("LinkedMap::at: no such key");
        return it->second;
    }
    template <class Key>
    V& at(const Key& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("LinkedMap::at: no such key");
        return it->second;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key) {
        // The returned reference points into the vector, so a later insertion or erase may
        // invalidate it.
        auto i = position(key);
        if (i != items_.size()) return items_[i].second;
        append(K(key), V());
        return items_.back().second;
    }

    // New key: appended at the end. Known key: value replaced in place.
    template <class Value>
    std::pair<iterator, bool> insert_or_assign(K key, Value&& value) {
        auto i = position(key);
        if (i != items_.size()) {
            items_[i].second = std::forward<Value>(value);
            return {items_.begin() + static_cast<std::ptrdiff_t>(i), false};
        }
        // The V is built before the vector grows, so a value that refers to an entry of this same
        // map is read before any reallocation.
        append(std::move(key), V(std::forward<Value>(value)));
        return {items_.end() - 1, true};
    }
    // Like insert_or_assign, for pairs.
    void push_back(value_type item) { insert_or_assign(std::move(item.first), std::move(item.second)); }

    template <class Key>
    bool erase(const Key& key) {
        auto i = position(key);
        if (i == items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        // Entries behind the erased one have moved down a place, so their stored positions are
        // stale. Going from 33 entries to 32 also drops the index here.
        rebuild_index();
        return true;
    }

    // Same entries with equal values, in any order (as maps compare).
    friend bool operator==(const LinkedMap& a, const LinkedMap& b) {
        if (a.size() != b.size()) return false;
        // Keys are unique and the sizes match, so checking one direction is enough: {a=1, b=2}
        // against {a=1, c=2} fails at b.
        for (const auto& [key, value] : a.items_) {
            auto it = b.find(key);
            if (it == b.end() || !(it->second == value)) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t index_threshold = 32;
    using Index =
        std::conditional_t<std::is_same_v<K, std::string>,
                           std::unordered_map<std::string, std::size_t, detail::TransparentStringHash, std::equal_to<>>,
                           std::unordered_map<K, std::size_t>>;

    template <class Key>
    std::size_t position(const Key& key) const {
        if (index_) {
            auto it = index_->find(key);
            return it == index_->end() ? items_.size() : it->second;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first == key) return i;
        return items_.size();
    }
    void append(K key, V value) {
        items_.emplace_back(std::move(key), std::move(value));
        if (index_) {
            // Appending shifts no other entry, so adding this one position keeps the index
            // complete without a rebuild.
            index_->emplace(items_.back().first, items_.size() - 1);
        } else if (items_.size() > index_threshold) {
            rebuild_index();
        }
    }
    void rebuild_index() {
        if (items_.size() <= index_threshold) {
            index_.reset();
            return;
        }
        index_ = std::make_unique<Index>();
        index_->reserve(items_.size() * 2);
        for (std::size_t i = 0; i < items_.size(); ++i) index_->emplace(items_[i].first, i);
    }

    std::vector<value_type> items_;
    // Null up to 32 entries; above that it maps a copy of each key to its place in items_.
    std::unique_ptr<Index> index_;
};

}  // namespace framework
