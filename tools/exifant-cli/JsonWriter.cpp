/*
 * Builds one JSON text in FText as the calls arrive. Each value first passes through BeginValue,
 * which puts ", " between siblings. FClosers stacks the closing bracket of each open container, so
 * Close and CloseTo know what to write. A key sets FAfterKey so that its value gets no separator.
 */
#include "JsonWriter.h"

#include <charconv>

#include "rtl/CodePages.h"
#include "rtl/SysUtils.h"

namespace ExifantCli {

std::string JsonQuote(std::string_view Value)
{
    // Converted first so that the escaping below works on valid UTF-8; bytes of 0x80 and up then
    // pass through unchanged, since as unsigned they never fall below 0x20.
    const std::string Text = rtl::UTF8WithWin1252BytesToUTF8(Value);
    std::string Result;
    Result.reserve(Text.size() + 2);
    Result += '"';
    for (const char C : Text) {
        switch (C) {
        case '"': Result += "\\\""; break;
        case '\\': Result += "\\\\"; break;
        case '\b': Result += "\\b"; break;
        case '\f': Result += "\\f"; break;
        case '\n': Result += "\\n"; break;
        case '\r': Result += "\\r"; break;
        case '\t': Result += "\\t"; break;
        default:
            if (static_cast<unsigned char>(C) < 0x20)
                Result += "\\u" + rtl::IntToHex(static_cast<unsigned char>(C), 4);
            else
                Result += C;
        }
    }
    Result += '"';
    return Result;
}

void TJsonWriter::BeginValue()
{
    // No comma after a key, which has already written ": ", and none before the first item of a
    // container.
    if (!FAfterKey && !FFirstInContainer) FText += ", ";
    FFirstInContainer = false;
    FAfterKey = false;
}

void TJsonWriter::Open(char Opener, char Closer)
{
    BeginValue();
    FText += Opener;
    FClosers.push_back(Closer);
    FFirstInContainer = true;
}

void TJsonWriter::Close()
{
    FText += FClosers.back();
    FClosers.pop_back();
    // Cleared so that the next value in the parent container is preceded by a comma.
    FFirstInContainer = false;
    FAfterKey = false;
}

void TJsonWriter::BeginObject() { Open('{', '}'); }
void TJsonWriter::EndObject() { Close(); }
void TJsonWriter::BeginArray() { Open('[', ']'); }
void TJsonWriter::EndArray() { Close(); }

void TJsonWriter::CloseTo(size_t Depth)
{
    // A key left without its value gets null.
    if (FAfterKey) FText += "null";
    FAfterKey = false;
    while (FClosers.size() > Depth) Close();
}

void TJsonWriter::Key(std::string_view Name)
{
    BeginValue();
    FText += JsonQuote(Name);
    FText += ": ";
    FAfterKey = true;
}

void TJsonWriter::String(std::string_view Value)
{
    BeginValue();
    FText += JsonQuote(Value);
}

void TJsonWriter::Number(int64_t Value)
{
    BeginValue();
    FText += rtl::IntToStr(Value);
}

void TJsonWriter::Float(double Value)
{
    BeginValue();
    char Buffer[32];
    FText.append(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, Value).ptr);
}

void TJsonWriter::Bool(bool Value)
{
    BeginValue();
    FText += Value ? "true" : "false";
}

void TJsonWriter::NumberField(std::string_view Name, int64_t Value)
{
    Key(Name);
    Number(Value);
}

void TJsonWriter::FloatField(std::string_view Name, double Value)
{
    Key(Name);
    Float(Value);
}

void TJsonWriter::StringField(std::string_view Name, std::string_view Value)
{
    Key(Name);
    String(Value);
}

void TJsonWriter::BoolField(std::string_view Name, bool Value)
{
    Key(Name);
    Bool(Value);
}

}  // namespace ExifantCli
