/*
 * Keeps program texts in a map whose keys are in capitals: looking up, storing and asking for room
 * each convert the name first, so "demo" and "DEMO" are one entry. Storing does not test the
 * name's characters or length; that is a separate call for the caller to make first.
 */
#include "demo/stored_programs.h"

#include <algorithm>

bool StoredPrograms::NameAllowed(std::string_view name)
{
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_';
    };
    return !name.empty() && name.size() <= kLongestName && std::all_of(name.begin(), name.end(), allowed);
}

std::string StoredPrograms::Canonical(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}

bool StoredPrograms::Room(std::string_view name) const
{
    // A full store still takes a name it holds, since replacing adds no entry.
    return programs_.size() < most_ || programs_.contains(Canonical(name));
}

bool StoredPrograms::Put(std::string_view name, std::string text)
{
    if (!Room(name))
        return false;
    programs_[Canonical(name)] = std::move(text);
    return true;
}

const std::string* StoredPrograms::Find(std::string_view name) const
{
    const auto it = programs_.find(Canonical(name));
    return it == programs_.end() ? nullptr : &it->second;
}
