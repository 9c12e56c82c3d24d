#pragma once
// Header fields of an inbound request or of an answer. Names compare without
// regard to case; a header that is absent is told apart from one that is
// present and empty. Iteration follows the order in which names first
// arrived, the repeats of one name together, in their own order of arrival.
#include <boost/beast/http/fields.hpp>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework::http {

class Headers {
public:
    struct Entry {
        std::string_view name;  // as received
        std::string_view value;
    };

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator() = default;
        explicit const_iterator(boost::beast::http::fields::const_iterator it) : it_(it) {}
        Entry operator*() const { return {it_->name_string(), it_->value()}; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++it_;
            return old;
        }
        const_iterator& operator--() {
            --it_;
            return *this;
        }
        const_iterator operator--(int) {
            auto old = *this;
            --it_;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        boost::beast::http::fields::const_iterator it_{};
    };

    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
    explicit Headers(boost::beast::http::fields fields) : fields_(std::move(fields)) {}

    // Appends, keeping earlier values of the same name.
    void add(std::string_view name, std::string_view value);
    // Replaces every value of the name by this one.
    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    bool contains(std::string_view name) const;
    // All values of the name joined by ",", in the order received; absent
    // when the name is not there (present and empty gives "").
    std::optional<std::string> get(std::string_view name) const;
    // First value of the name.
    std::optional<std::string_view> first(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

    const_iterator begin() const { return const_iterator{fields_.begin()}; }
    const_iterator end() const { return const_iterator{fields_.end()}; }
    bool empty() const { return fields_.begin() == fields_.end(); }
    std::size_t size() const;
    void clear() { fields_.clear(); }

    boost::beast::http::fields& fields() noexcept { return fields_; }
    const boost::beast::http::fields& fields() const noexcept { return fields_; }

private:
    boost::beast::http::fields fields_;
};

bool iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace framework::http
