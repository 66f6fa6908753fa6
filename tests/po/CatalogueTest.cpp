// The translations keep what the programs rely on: every value place {1}, {2} ... of the English
// text (a lost place drops a value, a new one shows braces), and the blanks and line feeds at
// both ends (texts are joined to their neighbours, and a line feed ends the status line's
// running line).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Message {
    std::string id;
    std::string text;
    int line = 0;
};

// The C escapes a catalogue uses.
std::string Unescape(const std::string& quoted) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\\' || i + 1 == quoted.size()) {
            out += quoted[i];
            continue;
        }
        const char c = quoted[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// msgid / msgstr pairs with their continuation lines; comments and the header are skipped.
std::vector<Message> ReadCatalogue(const std::string& path) {
    std::ifstream in(path);
    std::vector<Message> messages;
    std::string line;
    std::string* target = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        const std::string value = open != std::string::npos && close > open
                                      ? Unescape(line.substr(open + 1, close - open - 1))
                                      : std::string();
        if (line.rfind("msgid ", 0) == 0) {
            messages.push_back({value, {}, number});
            target = &messages.back().id;
        } else if (line.rfind("msgstr ", 0) == 0 && !messages.empty()) {
            messages.back().text = value;
            target = &messages.back().text;
        } else if (line.rfind('"', 0) == 0 && target) {
            *target += value;
        } else {
            target = nullptr;
        }
    }
    if (!messages.empty() && messages.front().id.empty())
        messages.erase(messages.begin()); // the header
    return messages;
}

std::map<char, int> Places(const std::string& text) {
    std::map<char, int> places;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '{' && text[i + 2] == '}' && text[i + 1] >= '1' && text[i + 1] <= '9')
            ++places[text[i + 1]];
    return places;
}

std::string Leading(const std::string& text) {
    return text.substr(0, text.find_first_not_of(" \n"));
}

std::string Trailing(const std::string& text) {
    const std::size_t last = text.find_last_not_of(" \n");
    return last == std::string::npos ? text : text.substr(last + 1);
}

TEST(Catalogue, EveryTranslationKeepsItsValuePlacesAndTheBlanksAtItsEnds) {
    const std::vector<Message> messages = ReadCatalogue(QIR_CATALOGUE);
    ASSERT_GT(messages.size(), 100u) << QIR_CATALOGUE;
    for (const Message& m : messages) {
        SCOPED_TRACE(std::string(QIR_CATALOGUE) + ":" + std::to_string(m.line));
        EXPECT_FALSE(m.text.empty()) << m.id;
        EXPECT_EQ(Places(m.text), Places(m.id)) << m.text;
        EXPECT_EQ(Leading(m.text), Leading(m.id)) << m.text;
        EXPECT_EQ(Trailing(m.text), Trailing(m.id)) << m.text;
    }
}

} // namespace
