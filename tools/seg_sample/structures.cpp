/*
 * Picks atlas structures by word. Each word is compared with every Structure name, either exactly
 * or, ignoring case, against the name with its side suffix removed. Matches are collected once per
 * value and then sorted by value. splitList turns a comma-separated argument into that word list
 * and keeps empty items, so chooseStructures can refuse them as unmatched.
 */
#include "tools/seg_sample/structures.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name less a trailing "_L" or "_R".
std::string withoutSide(const std::string& name)
{
    // The name must be longer than two characters, so "_L" alone is returned unchanged, while
    // "Putamen_R" gives "Putamen".
    const size_t n = name.size();
    if (n > 2 && name[n - 2] == '_' && (name[n - 1] == 'L' || name[n - 1] == 'R'))
        return name.substr(0, n - 2);
    return name;
}

bool matches(const std::string& word, const std::string& name)
{
    // An exact match keeps case and side. The second comparison lets "putamen" take both Putamen_L
    // and Putamen_R.
    return word == name || lowered(word) == lowered(withoutSide(name));
}

}  // namespace

const std::vector<std::string>& defaultStructureWords()
{
    static const std::vector<std::string> words = {"Hippocampus", "Amygdala", "Caudate",
                                                   "Putamen",     "Pallidum", "Thalamus"};
    return words;
}

bool chooseStructures(const std::vector<Structure>& all, const std::vector<std::string>& words,
                      std::vector<Structure>& chosen)
{
    chosen.clear();
    if (words.empty()) {
        std::cerr << "no structures chosen" << std::endl;
        return false;
    }
    for (const std::string& word : words) {
        bool found = false;
        for (const Structure& s : all) {
            // An empty word matches no structure, so it reaches the refusal below with found still
            // false.
            if (word.empty() || !matches(word, s.name))
                continue;
            found = true;
            // Duplicates are judged by value, so two words naming the same structure add it once.
            if (std::none_of(chosen.begin(), chosen.end(),
                             [&](const Structure& c) { return c.value == s.value; }))
                chosen.push_back(s);
        }
        if (!found) {
            std::cerr << "no structure of the atlas is called \"" << word << "\"" << std::endl;
            return false;
        }
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Structure& a, const Structure& b) { return a.value < b.value; });
    return true;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        items.push_back(item);
    // getline yields nothing after a trailing comma, so "a," would otherwise give only "a". An
    // empty text gives no items at all.
    if (!text.empty() && text.back() == ',')
        items.push_back(std::string());
    return items;
}
