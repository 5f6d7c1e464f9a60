// A small JSON writer for one-line objects: exifant-cli prints one object per file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ExifantCli {

class TJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view Name);
    // Bytes that are not valid UTF-8 are taken as Windows-1252 characters: the output is always
    // valid JSON.
    void String(std::string_view Value);
    void Number(int64_t Value);
    // The shortest text that reads back as Value; Value must be finite.
    void Float(double Value);
    void Bool(bool Value);
    // A key with its value.
    void NumberField(std::string_view Name, int64_t Value);
    void FloatField(std::string_view Name, double Value);
    void StringField(std::string_view Name, std::string_view Value);
    void BoolField(std::string_view Name, bool Value);

    // How many objects and arrays are open; CloseTo closes them down to Depth, so that a
    // section cut short by an exception still leaves well-formed output.
    size_t Depth() const { return FClosers.size(); }
    void CloseTo(size_t Depth);

    const std::string& Text() const { return FText; }

private:
    void BeginValue();
    void Open(char Opener, char Closer);
    void Close();

    std::string FText;
    std::vector<char> FClosers;  // of the open containers, innermost last
    bool FFirstInContainer = true;
    bool FAfterKey = false;
};

// Value as a quoted, escaped JSON string.
std::string JsonQuote(std::string_view Value);

}  // namespace ExifantCli
