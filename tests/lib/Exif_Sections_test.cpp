/*
 * Tests for Exif sections. They cover loading tags from a small little-endian TIFF directory,
 * keeping tags sorted by ID, refusing edits that would change the file layout in non-extendable
 * sections, change notification, typed reads and writes, date-times whose sub-seconds live in the
 * details section, and the directory interface. The helpers build a one-directory TIFF in a memory
 * stream with TestTiff::Writer and pass its first directory to Section.Load. TOwner supplies the
 * sections and records what they report to it (ChangedSections, EndUpdates, ChangesWhileUpdating,
 * UpdateCount, MakerNoteResets). Tests also set its PreciseTimes and EnforceASCIIText flags to
 * steer the section code. Most tests build a fresh TOwner, so recorded counters start from a known
 * state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "TestExifOwner.h"

using namespace Tessel::Exif;
using TestExif::FirstDirectory;
using TestExif::IDsOf;
using TestExif::TOwner;

namespace {

using TIDs = std::vector<TTiffTagID>;

// Copies exactly DataSize bytes, so embedded and trailing zero bytes stay in the result and can be
// compared byte for byte.
std::string DataOf(const TExifTag& Tag) { return std::string(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize())); }

TExifTag& AddWithData(TExtendableExifSection& Section, TTiffTagID ID, TTiffDataType Type, const std::string& Bytes)
{
    // The element count comes from integer division, so a partial trailing element is dropped. For
    // example, 8 bytes of tdLongWordFraction (8 bytes per element) give a count of 1.
    const int32_t Count = static_cast<int32_t>(Bytes.size()) / TiffElementSize(Type);
    return Section.AddOrUpdate(ID, Type, Count, Bytes.data());
}

TExifTag& TagOf(TExifSection& Section, TTiffTagID ID)
{
    // If Find fails, the EXPECT below records a failure that names the missing ID, which helps
    // inside the table-driven loops.
    TExifTag* Tag = nullptr;
    EXPECT_TRUE(Section.Find(ID, Tag)) << ID;
    return *Tag;
}

// A little-endian TIFF whose first directory holds Entries; their out-of-line values follow it.
IFoundTiffDirectoryPtr DirectoryWith(TMemoryStream& Stream, std::initializer_list<TestTiff::Entry> Entries,
                                     const std::string& Values = {})
{
    // Tag entries are {ID, TIFF type code, element count, value or offset}. The type codes used
    // here are 2 for ASCII, 3 for a 16-bit word, 4 for a 32-bit long and 7 for undefined.
    TestTiff::Writer Tiff(SmallEndian);
    Tiff.Directory(Entries);
    // The raw values go right after the directory, which is why ValuesOffset can compute their
    // start from the entry count alone.
    Tiff.Raw(Values);
    return FirstDirectory(Tiff, Stream);
}

// Where the values of DirectoryWith start.
uint32_t ValuesOffset(size_t EntryCount) { return static_cast<uint32_t>(8 + 2 + 12 * EntryCount + 4); }

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionOrder, AddedTagsAreSortedAndUnique)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    General.Add(0x0110, tdAscii, 1);
    General.Add(0x010E, tdAscii, 1);
    General.Add(0x010F, tdAscii, 1);
    // Tags were added out of order, yet they enumerate in ascending ID order.
    EXPECT_EQ(IDsOf(General), (TIDs{0x010E, 0x010F, 0x0110}));
    try {
        General.Add(0x010F, tdWord, 1);
        ADD_FAILURE();
    } catch (const ETagAlreadyExists& E) {
        // The message shows the ID in decimal: 0x010F is 271.
        EXPECT_STREQ(E.what(), "Tag with ID of \"271\" already exists in section");
    }
    // The refused duplicate leaves the count unchanged.
    EXPECT_EQ(General.Count(), 3);
}

TEST(ExifSectionOrder, ChangedIDsMoveTheTag)
{
    struct Case {
        TTiffTagID From, To;
        TIDs Expected;
    };
    // Each case starts from IDs 0x0100, 0x0200 and 0x0400. For example, renaming 0x0100 to 0x0300
    // must re-sort the tag to between 0x0200 and 0x0400, giving {0x0200, 0x0300, 0x0400}.
    const Case Cases[] = {
        {0x0100, 0x0300, {0x0200, 0x0300, 0x0400}},
        {0x0100, 0x0001, {0x0001, 0x0200, 0x0400}},
        {0x0400, 0x0001, {0x0001, 0x0100, 0x0200}},
        {0x0200, 0x0500, {0x0100, 0x0400, 0x0500}},
    };
    for (const auto& C : Cases) {
        TOwner Owner;
        auto& Section = Owner.Extendable(esGeneral);
        for (TTiffTagID ID : {0x0100, 0x0200, 0x0400}) Section.Add(ID, tdWord, 1);
        TagOf(Section, C.From).SetID(C.To);
        EXPECT_EQ(IDsOf(Section), C.Expected) << C.From << " -> " << C.To;
        TExifTag* Found;
        EXPECT_TRUE(Section.Find(C.To, Found));
        // Lookup by the old ID must fail, so the section's sorted index has really moved, not just
        // the tag's field.
        EXPECT_FALSE(Section.Find(C.From, Found));
    }
    TOwner Owner;
    auto& Section = Owner.Extendable(esGeneral);
    Section.Add(1, tdWord, 1);
    Section.Add(2, tdWord, 1);
    // Renaming onto an existing ID throws, and the order is left exactly as it was.
    EXPECT_THROW(TagOf(Section, 1).SetID(2), ETagAlreadyExists);
    EXPECT_EQ(IDsOf(Section), (TIDs{1, 2}));
}

TEST(ExifSectionLoad, SortsKeepsDuplicatesAndRecordsTheDirectory)
{
    TMemoryStream Stream;
    // The entries are unsorted, with ID 0x0200 given twice and word values 21 and 22 inline.
    auto Directory = DirectoryWith(
        Stream, {{0x0300, 3, 1, 3}, {0x0100, 3, 1, 1}, {0x0200, 3, 1, 21}, {0x0200, 3, 1, 22}, {0x0050, 3, 1, 5}});
    TOwner Owner;
    auto& Section = Owner.GetSection(esDetails);
    // Set beforehand to show that Load clears the modified flag.
    Section.SetModified(true);
    Section.Load(*Directory, false);
    EXPECT_EQ(IDsOf(Section), (TIDs{0x0050, 0x0100, 0x0200, 0x0200, 0x0300}));
    std::vector<uint16_t> Values;
    for (auto& Tag : Section) Values.push_back(Tag.ReadWord(0, 0));
    EXPECT_EQ(Values, (std::vector<uint16_t>{5, 1, 21, 22, 3}));  // duplicates in file order
    // The directory begins right after the 8-byte TIFF header, and its 2-byte entry count comes
    // first, so the first entry header sits at 8 + 2 = 10.
    EXPECT_EQ(Section.FirstTagHeaderOffset(), 10);
    EXPECT_TRUE(Section.LoadErrors().Empty());
    EXPECT_FALSE(Section.Modified());

    // Loading again replaces the tags.
    Section.Load(*Directory, false);
    // Five, not ten: a second Load discards the tags of the first.
    EXPECT_EQ(Section.Count(), 5);
}

TEST(ExifSectionLoad, TiffFilesGiveOnlyTheKnownTagsOfTheMainDirectory)
{
    TMemoryStream Stream;
    // With three entries the values start at 8 + 2 + 3 * 12 + 4 = 50.
    const uint32_t Values = ValuesOffset(3);
    auto Directory = DirectoryWith(Stream, {{ttImageWidth, 3, 1, 640}, {ttMake, 2, 6, Values}, {ttExifOffset, 4, 1, 0}},
                                   std::string("Canon\0", 6));
    TOwner Owner;
    // With the TIFF flag set, the general section drops ttImageWidth but keeps ttMake and
    // ttExifOffset.
    Owner.GetSection(esGeneral).Load(*Directory, true);
    EXPECT_EQ(IDsOf(Owner.GetSection(esGeneral)), (TIDs{ttMake, ttExifOffset}));
    Owner.GetSection(esGeneral).Load(*Directory, false);
    EXPECT_EQ(Owner.GetSection(esGeneral).Count(), 3);
    // The same flag has no filtering effect on the details section, which keeps all three entries.
    Owner.GetSection(esDetails).Load(*Directory, true);
    EXPECT_EQ(Owner.GetSection(esDetails).Count(), 3);
}

TEST(ExifSectionLoad, LoadErrorsAndMalformedEntriesAreSoft)
{
    TMemoryStream Stream;
    // Entry 2 has type code 77, which is not a valid TIFF type.
    auto Directory = DirectoryWith(Stream, {{1, 3, 1, 1}, {2, 77, 1, 0}, {3, 3, 1, 3}});
    TOwner Owner;
    auto& Section = Owner.GetSection(esGeneral);
    Section.Load(*Directory, false);
    EXPECT_TRUE(Section.LoadErrors().Contains(leBadTagHeader));
    // The bad header is recorded as a load error instead of aborting the load: all three entries
    // still become tags.
    ASSERT_EQ(Section.Count(), 3);
    EXPECT_FALSE(TagOf(Section, 2).WellFormed());
    // The malformed entry is kept with type tdUndefined and is marked as not well formed.
    EXPECT_EQ(TagOf(Section, 2).DataType(), tdUndefined);
    Section.Clear();
    // Clear also resets the recorded load errors.
    EXPECT_TRUE(Section.LoadErrors().Empty());
}

TEST(ExifSectionLoad, EntriesSharingOneBlockDoNotMultiplyIt)
{
    // Three entries name the same 40 bytes of a 90-byte stream: together they would need more
    // than the stream holds, so the third loads as a malformed entry.
    TMemoryStream Stream;
    // Values start at 50, and 40 bytes follow, which gives the 90-byte stream checked below.
    const uint32_t Values = ValuesOffset(3);
    auto Directory = DirectoryWith(Stream, {{1, 7, 40, Values}, {2, 7, 40, Values}, {3, 7, 40, Values}},
                                   std::string(40, 'x'));
    ASSERT_EQ(Stream.Size(), 90);
    TOwner Owner;
    auto& Section = Owner.GetSection(esGeneral);
    Section.Load(*Directory, false);
    ASSERT_EQ(Section.Count(), 3);
    // The first two entries each receive a full copy of the shared block, since 40 + 40 = 80 bytes
    // still fit within 90.
    EXPECT_EQ(DataOf(TagOf(Section, 1)), std::string(40, 'x'));
    EXPECT_EQ(DataOf(TagOf(Section, 2)), std::string(40, 'x'));
    EXPECT_FALSE(TagOf(Section, 3).WellFormed());
    EXPECT_EQ(TagOf(Section, 3).DataSize(), 0);
    // The malformed entry has no data but keeps the offset it was read from.
    EXPECT_EQ(TagOf(Section, 3).OriginalDataOffset(), Values);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionStructure, PlainSectionsRefuseWhatWouldMoveData)
{
    // A 20-byte ASCII tag out of line, a one-word tag inline.
    TMemoryStream Stream;
    // ValuesOffset(2) = 8 + 2 + 24 + 4 = 38. Make holds 20 bytes there (19 letters plus a zero
    // byte), while the single Orientation word fits inline.
    auto Directory = DirectoryWith(Stream, {{ttMake, 2, 20, ValuesOffset(2)}, {ttOrientation, 3, 1, 1}},
                                   std::string(19, 'a') + '\0');
    for (bool Extendable : {false, true}) {
        // The constructor flag chooses whether TOwner hands out extendable or plain sections for
        // the same loaded data.
        TOwner Owner(Extendable);
        auto& Section = Owner.GetSection(esGeneral);
        Section.Load(*Directory, false);
        EXPECT_EQ(Section.IsExtendable(), Extendable);
        TExifTag& Make = TagOf(Section, ttMake);
        TExifTag& Orientation = TagOf(Section, ttOrientation);

        Make.SetElementCount(10);  // shrinking is fine
        Make.SetElementCount(20);  // and so is growing back to the loaded size
        // Two words are 4 bytes, which is still inline. Three words would be 6 bytes and would
        // have to move out of line.
        Orientation.SetElementCount(2);  // 4 bytes stay inline
        // A five-letter text plus its zero byte is 6 bytes, within the 20 bytes loaded, so even a
        // plain section accepts it.
        Section.SetStringValue(ttMake, "Nikon");

        struct Case {
            const char* Name;
            std::function<void()> Edit;
        };
        // Each edit here would need more room, a different position or a new entry in the file. A
        // plain section must refuse every one, and an extendable section must accept every one.
        const Case Cases[] = {
            {"growing out-of-line data", [&] { Make.SetElementCount(21); }},
            {"inline data moving out of line", [&] { Orientation.SetElementCount(3); }},
            {"a longer text", [&] { Section.SetStringValue(ttMake, std::string(20, 'b')); }},
            {"a new ID", [&] { Orientation.SetID(0x0113); }},
            {"a new tag", [&] { Section.SetWordValue(0x0001, 0, 1); }},
            {"a new text tag", [&] { Section.SetStringValue(ttModel, "x"); }},
            {"extending through an element", [&] { Section.SetWordValue(ttOrientation, 2, 1); }},
        };
        for (const auto& C : Cases) {
            // The edits run one after another on the same extendable section, so later cases see
            // the results of earlier ones. Only the absence of exceptions is checked.
            if (Extendable) {
                EXPECT_NO_THROW(C.Edit()) << C.Name;
                continue;
            }
            // Snapshots taken before each refused edit prove that a refusal leaves IDs, Make's
            // bytes and Orientation's count untouched.
            const TIDs IDs = IDsOf(Section);
            const std::string MakeData = DataOf(Make);
            const int32_t OrientationCount = Orientation.ElementCount();
            try {
                C.Edit();
                ADD_FAILURE() << C.Name;
            } catch (const EIllegalEditOfExifData& E) {
                EXPECT_STREQ(E.what(), "Illegal attempt to edit the Exif data in such a way that it would change the file structure");
            }
            EXPECT_EQ(IDsOf(Section), IDs) << C.Name;
            EXPECT_EQ(DataOf(Make), MakeData) << C.Name;
            EXPECT_EQ(Orientation.ElementCount(), OrientationCount) << C.Name;
        }
    }
}

TEST(ExifSectionStructure, CheckExtendable)
{
    TExifSection Plain(nullptr, esGeneral);
    TExtendableExifSection Extendable(nullptr, esGeneral);
    EXPECT_THROW(Plain.CheckExtendable(), EIllegalEditOfExifData);
    // On an extendable section, CheckExtendable returns the section itself, so calls can be
    // chained.
    EXPECT_EQ(&Extendable.CheckExtendable(), &Extendable);
    // Typed setters on a plain section go through the same check and throw even with no owner.
    EXPECT_THROW(Plain.SetByteValue(1, 0, 1), EIllegalEditOfExifData);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionNotification, ChangesReachTheOwnerOnce)
{
    TOwner Owner;
    auto& Details = Owner.Extendable(esDetails);
    TExifTag& Tag = Details.Add(ttExposureProgram, tdWord, 1);
    // Adding a tag marks the section as modified. The notifications recorded so far are cleared so
    // only the next change is counted.
    EXPECT_TRUE(Details.Modified());
    Owner.ChangedSections.clear();

    Tag.SetAsString("2");
    // One SetAsString produces exactly one notification, naming the details section.
    EXPECT_EQ(Owner.ChangedSections, (std::vector<TExifSection*>{&Details}));

    // Writing the same element again changes nothing.
    Owner.ChangedSections.clear();
    // Element 0 already holds 2 after the SetAsString above, so the write makes no change and
    // sends no notification.
    Details.SetWordValue(ttExposureProgram, 0, 2);
    EXPECT_TRUE(Owner.ChangedSections.empty());

    // A refused change notifies nobody.
    TExifSection Plain(&Owner, esGeneral);
    EXPECT_THROW(Plain.SetStringValue(ttMake, "x"), EIllegalEditOfExifData);
    EXPECT_TRUE(Owner.ChangedSections.empty());
    // The refusal happens before anything changes, so the section is not marked as modified
    // either.
    EXPECT_FALSE(Plain.Modified());

    // A user-defined section keeps its changes to itself.
    TExtendableExifSection Own(&Owner, esUserDefined);
    Own.Add(1, tdByte, 1);
    EXPECT_TRUE(Own.Modified());
    // A section of kind esUserDefined marks itself as modified but does not report to its owner.
    EXPECT_TRUE(Owner.ChangedSections.empty());
}

TEST(ExifSectionNotification, BulkDeletionsRunInsideOneUpdate)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    for (TTiffTagID ID : {1, 2, 3, 4}) General.Add(ID, tdByte, 1);
    Owner.ChangedSections.clear();

    // ID 9 does not exist and is skipped. The two real removals are reported inside a single
    // update bracket, so EndUpdates rises once.
    General.Remove({2, 4, 9});
    EXPECT_EQ(IDsOf(General), (TIDs{1, 3}));
    EXPECT_EQ(Owner.EndUpdates, 1);
    EXPECT_EQ(Owner.ChangesWhileUpdating, 2);

    General.Clear();
    EXPECT_EQ(General.Count(), 0);
    EXPECT_EQ(Owner.EndUpdates, 2);
    // Clear removes the remaining two tags inside its own bracket: 2 + 2 = 4 changes inside
    // updates, over two brackets.
    EXPECT_EQ(Owner.ChangesWhileUpdating, 4);
    // Every BeginUpdate was matched, so the nesting count is back to zero.
    EXPECT_EQ(Owner.UpdateCount, 0);
}

TEST(ExifSectionNotification, TheMakerNoteInterpretationIsDroppedWhenItsTagChanges)
{
    TOwner Owner;
    auto& Details = Owner.Extendable(esDetails);
    TExifTag& MakerNote = Details.Add(ttMakerNote, tdUndefined, 8);
    // Adding the maker note tag does not yet reset the owner's maker note state.
    EXPECT_EQ(Owner.MakerNoteResets, 0);
    MakerNote.SetAsString("0102");
    EXPECT_EQ(Owner.MakerNoteResets, 1);
    Details.SetByteValue(ttMakerNote, 0, 9);
    EXPECT_EQ(Owner.MakerNoteResets, 3);  // the type change and the element
    Details.Remove(ttMakerNote);
    // Removing the tag counts as a change too.
    EXPECT_EQ(Owner.MakerNoteResets, 4);

    // Only the details section holds the maker note.
    auto& General = Owner.Extendable(esGeneral);
    General.Add(ttMakerNote, tdUndefined, 8).SetAsString("01");
    General.Remove(ttMakerNote);
    // The same edits in the general section leave the reset count at 4.
    EXPECT_EQ(Owner.MakerNoteResets, 4);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionEnumeration, DeletingTheCurrentTagSkipsNothing)
{
    TOwner Owner;
    auto& Section = Owner.Extendable(esGeneral);
    for (TTiffTagID ID : {1, 2, 3, 4, 5}) Section.Add(ID, tdByte, 1);
    TIDs Seen;
    // Range-for over the section while Tag.Delete() removes the current tag. IDs 2, 3 and 4 go,
    // yet all five are visited.
    for (auto& Tag : Section) {
        Seen.push_back(Tag.ID());
        if (Tag.ID() % 2 == 0 || Tag.ID() == 3) Tag.Delete();
    }
    EXPECT_EQ(Seen, (TIDs{1, 2, 3, 4, 5}));
    EXPECT_EQ(IDsOf(Section), (TIDs{1, 5}));

    // The same through the directory interface.
    Seen.clear();
    auto Enumerator = Section.GetEnumerator();
    // Before the first MoveNext there is no current tag.
    EXPECT_EQ(Enumerator->GetCurrent(), nullptr);
    while (Enumerator->MoveNext()) {
        Seen.push_back(Enumerator->GetCurrent()->GetID());
        // Removal by ID through the section, not the tag, also keeps the enumerator on track.
        Section.Remove(Enumerator->GetCurrent()->GetID());
    }
    EXPECT_EQ(Seen, (TIDs{1, 5}));
    EXPECT_EQ(Section.Count(), 0);
    // Once the enumerator is exhausted, GetCurrent is null again.
    EXPECT_EQ(Enumerator->GetCurrent(), nullptr);
}

TEST(ExifSectionPadding, RemovesOnlyTheFirstRealPaddingTag)
{
    // Three entries of the padding ID: the first lacks the marker, the second and third have it.
    const uint32_t Values = ValuesOffset(3);
    // Each entry reads six bytes of this block: entry one bytes 0-5, entry two bytes 6-11, entry
    // three bytes 12-17.
    const std::string Block = Bin({0, 0, 0, 0, 0, 0, 0x1C, 0xEA, 0, 0, 0, 0, 0x1C, 0xEA, 0, 0, 0, 0});
    TMemoryStream Stream;
    auto Directory = DirectoryWith(
        Stream, {{ttPadding, 7, 6, Values}, {ttPadding, 7, 6, Values + 6}, {ttPadding, 7, 6, Values + 12}}, Block);
    TOwner Owner;
    auto& Section = Owner.GetSection(esGeneral);
    Section.Load(*Directory, false);
    // The first call skips the leading entry, which is not a padding tag by IsPadding, and removes
    // the second.
    EXPECT_TRUE(Section.RemovePaddingTag());
    ASSERT_EQ(Section.Count(), 2);
    EXPECT_FALSE(TagOf(Section, ttPadding).IsPadding());  // the first entry is still there
    EXPECT_TRUE(Section.RemovePaddingTag());
    // Only the entry without the marker remains, so a third call finds nothing and returns false.
    EXPECT_FALSE(Section.RemovePaddingTag());
    EXPECT_EQ(Section.Count(), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionValues, TypedReadsAcceptTheirTypes)
{
    TOwner Owner;
    auto& S = Owner.Extendable(esDetails);
    // Eight tags of different types hold one element each, with little-endian raw bytes. For
    // example, tag 6 holds 0x00011170 = 70000.
    AddWithData(S, 1, tdByte, Bin({0xFF}));
    AddWithData(S, 2, tdShortInt, Bin({0xFE}));
    AddWithData(S, 3, tdUndefined, Bin({7}));
    AddWithData(S, 4, tdWord, Bin({0x34, 0x12}));
    AddWithData(S, 5, tdSmallInt, Bin({0xFF, 0xFF}));
    AddWithData(S, 6, tdLongWord, Bin({0x70, 0x11, 0x01, 0}));
    AddWithData(S, 7, tdLongInt, Bin({0xFF, 0xFF, 0xFF, 0xFF}));
    AddWithData(S, 8, tdLongWordFraction, Bin({1, 0, 0, 0, 2, 0, 0, 0}));

    struct Case {
        TTiffTagID ID;
        int Index;
        std::optional<uint8_t> Byte;
        std::optional<uint16_t> Word;
        std::optional<uint32_t> LongWord;
    };
    // Each case lists what the byte, word and long-word reads should give, or {} where that read
    // must fail. Byte reads accept byte, short-int and undefined. Word reads accept 8- and 16-bit
    // integer types. Long-word reads accept all integer types. No integer read accepts a fraction.
    const Case Cases[] = {
        {1, 0, 0xFF, 0xFF, 0xFF},
        {2, 0, 0xFE, 0xFE, 0xFE},
        {3, 0, 7, {}, {}},
        {4, 0, {}, 0x1234, 0x1234},
        {5, 0, {}, 0xFFFF, 0xFFFF},
        {6, 0, {}, {}, 70000},
        {7, 0, {}, {}, 0xFFFFFFFF},
        {8, 0, {}, {}, {}},
        {4, 1, {}, {}, {}},
        {4, -1, {}, {}, {}},
        {99, 0, {}, {}, {}},
    };
    for (const auto& C : Cases) {
        uint8_t B = 0;
        uint16_t W = 0;
        uint32_t L = 0;
        EXPECT_EQ(S.TryGetByteValue(C.ID, C.Index, B), C.Byte.has_value()) << C.ID;
        if (C.Byte) {
            EXPECT_EQ(B, *C.Byte) << C.ID;
        }
        EXPECT_EQ(S.TryGetWordValue(C.ID, C.Index, W), C.Word.has_value()) << C.ID;
        if (C.Word) {
            EXPECT_EQ(W, *C.Word) << C.ID;
        }
        EXPECT_EQ(S.TryGetLongWordValue(C.ID, C.Index, L), C.LongWord.has_value()) << C.ID;
        if (C.LongWord) {
            EXPECT_EQ(L, *C.LongWord) << C.ID;
        }
        // The value-object getters flag MissingOrInvalid in exactly the cases where the matching
        // Try read fails.
        EXPECT_EQ(S.GetWordValue(C.ID, C.Index).MissingOrInvalid(), !C.Word.has_value()) << C.ID;
        EXPECT_EQ(S.GetLongWordValue(C.ID, C.Index).MissingOrInvalid(), !C.LongWord.has_value()) << C.ID;
    }

    // The arguments are ID, index, default, minimum and maximum. The stored 0xFF = 255 lies
    // outside 0..100, so the default 9 is returned.
    EXPECT_EQ(S.GetByteValue(1, 0, 9, 0, 100), 9);       // outside the range
    // The maximum is inclusive: 0x1234 equals it and is returned unchanged.
    EXPECT_EQ(S.GetWordValue(4, 0, 9, 0, 0x1234), 0x1234);
    EXPECT_EQ(S.GetWordValue(5, 0, 9, 0, 10), 9);
    // The stored 0xFFFF reads as -1 here, which lies inside -5..5.
    EXPECT_EQ(S.GetSmallIntValue(5, 0, 9, -5, 5), -1);  // signed compare
    // 0x1234 = 4660 is above 5, so the default 9 is returned.
    EXPECT_EQ(S.GetSmallIntValue(4, 0, 9, -5, 5), 9);
    EXPECT_EQ(S.GetLongIntValue(7, 0, 0), -1);
    EXPECT_EQ(S.GetLongIntValue(7, 0).Value(), -1);
    EXPECT_EQ(S.GetLongIntValue(99, 0, 42), 42);
    EXPECT_EQ(S.GetLongWordValue(6, 0, 0), 70000u);
    EXPECT_EQ(S.GetFractionValue(8, 0), TTiffLongWordFraction(1, 2));
    // Index 1 does not exist, so the result is NullFraction.
    EXPECT_EQ(S.GetFractionValue(8, 1), NullFraction);
    // Tag 4 is a word, not a fraction, so the given default is returned.
    EXPECT_EQ(S.GetFractionValue(4, 0, {3, 4}), TTiffLongWordFraction(3, 4));
}

TEST(ExifSectionValues, TextTagsKeepTheirLastLetter)
{
    struct Case {
        TTiffDataType Type;
        std::string Bytes;
        std::optional<std::string> Text;
    };
    // Trailing zero bytes and a trailing blank are dropped, but a zero byte in the middle stays in
    // the text. A high byte such as 0xE9 comes back as its two-byte UTF-8 form, and a tdByte tag
    // is not read as text at all.
    const Case Cases[] = {
        {tdAscii, "Canon", "Canon"},
        {tdAscii, std::string("Canon\0", 6), "Canon"},
        {tdAscii, "Canon ", "Canon"},  // a final blank counts as terminator here
        {tdAscii, std::string("a\0b\0", 4), std::string("a\0b", 3)},
        {tdAscii, std::string("Caf\xE9\0", 5), "Caf\xC3\xA9"},
        {tdByte, "Canon", {}},
    };
    for (const auto& C : Cases) {
        TOwner Owner;
        auto& General = Owner.Extendable(esGeneral);
        AddWithData(General, ttMake, C.Type, C.Bytes);
        std::string Text;
        EXPECT_EQ(General.TryGetStringValue(ttMake, Text), C.Text.has_value()) << C.Bytes;
        EXPECT_EQ(General.GetStringValue(ttMake, "none"), C.Text.value_or("none")) << C.Bytes;
    }
    TOwner Owner;
    // An ASCII tag with zero elements gives the default, not an empty string.
    Owner.Extendable(esGeneral).Add(ttMake, tdAscii, 0);
    EXPECT_EQ(Owner.GetSection(esGeneral).GetStringValue(ttMake, "none"), "none");
}

TEST(ExifSectionValues, StringWritesCheckASCIIFirst)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    General.SetStringValue(ttMake, "Canon");
    // The stored data includes a terminating zero byte: five letters become six bytes.
    EXPECT_EQ(DataOf(TagOf(General, ttMake)), std::string("Canon\0", 6));
    EXPECT_EQ(TagOf(General, ttMake).DataType(), tdAscii);

    // A refused text adds no tag and leaves an existing one.
    EXPECT_THROW(General.SetStringValue(ttModel, "\xC3\xA9"), ENotOnlyASCIIError);
    EXPECT_THROW(General.SetStringValue(ttMake, "\xC2\x80"), ENotOnlyASCIIError);
    EXPECT_EQ(IDsOf(General), (TIDs{ttMake}));
    EXPECT_EQ(General.GetStringValue(ttMake), "Canon");

    Owner.EnforceASCIIText = false;
    // With the owner's check switched off, the same UTF-8 bytes are stored and read back
    // unchanged.
    General.SetStringValue(ttModel, "\xC3\xA9");
    EXPECT_EQ(General.GetStringValue(ttModel), "\xC3\xA9");

    // An existing tag of another type becomes ASCII.
    General.SetWordValue(ttSoftware, 0, 5);
    // An existing word tag is converted to ASCII instead of being rejected.
    General.SetStringValue(ttSoftware, "v1");
    EXPECT_EQ(TagOf(General, ttSoftware).DataType(), tdAscii);

    // Setting an empty text removes the tag.
    General.SetStringValue(ttMake, "");
    EXPECT_EQ(IDsOf(General), (TIDs{ttModel, ttSoftware}));
}

TEST(ExifSectionValues, WindowsStrings)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    General.SetWindowsStringValue(ttWindowsTitle, "Hi");
    // Each character is stored as two little-endian bytes, ending with a zero pair: "Hi" becomes 6
    // bytes of type tdByte.
    EXPECT_EQ(DataOf(TagOf(General, ttWindowsTitle)), Bin({0x48, 0, 0x69, 0, 0, 0}));
    EXPECT_EQ(TagOf(General, ttWindowsTitle).DataType(), tdByte);
    EXPECT_EQ(General.GetWindowsStringValue(ttWindowsTitle), "Hi");
    General.SetWindowsStringValue(ttWindowsTitle, "\xC3\xA9");  // not ASCII, and needs none
    EXPECT_EQ(General.GetWindowsStringValue(ttWindowsTitle), "\xC3\xA9");
    // As with plain strings, an empty value removes the tag.
    General.SetWindowsStringValue(ttWindowsTitle, "");
    EXPECT_EQ(General.Count(), 0);
}

TEST(ExifSectionValues, ForceSetElementConvertsAndGrows)
{
    TOwner Owner;
    auto& Details = Owner.Extendable(esDetails);
    Details.SetByteValue(1, 0, 7);
    // Writing a word at index 2 of a one-byte tag converts the tag to tdWord and grows it to three
    // elements. The new element 1 is zero, so the text is 7,0,4660 (0x1234 = 4660).
    TExifTag& Tag = Details.SetWordValue(1, 2, 0x1234);
    EXPECT_EQ(Tag.DataType(), tdWord);
    EXPECT_EQ(Tag.GetAsString(), "7,0,4660");
    // A long-word write converts the tag again, keeping the other elements.
    Details.SetLongWordValue(1, 0, 70000);
    EXPECT_EQ(Tag.GetAsString(), "70000,0,4660");
    // A negative index is rejected with EAssertionFailed instead of being ignored.
    EXPECT_THROW(Details.SetWordValue(1, -1, 0), EAssertionFailed);
}

TEST(ExifSectionValues, MissingFractionsShortenOrRemove)
{
    const TTiffLongWordFraction Missing;
    struct Case {
        const char* Name;
        int Count;
        int Index;
        std::optional<std::string> Text;
    };
    // Starting from fractions 1/1..Count/1, a missing value at the last index shortens the tag, at
    // an inner index blanks that element, beyond the end changes nothing, and on the only element
    // removes the tag.
    const Case Cases[] = {
        {"last of three", 3, 2, "1,2"},
        {"inner element", 3, 1, "1,,3"},
        {"beyond the end", 3, 5, "1,2,3"},
        {"the only element", 1, 0, {}},
    };
    for (const auto& C : Cases) {
        TOwner Owner;
        auto& Details = Owner.Extendable(esDetails);
        for (int I = 0; I < C.Count; ++I)
            Details.SetFractionValue(ttISOSpeedRatings, I, {static_cast<uint32_t>(I + 1), 1});
        Details.SetFractionValue(ttISOSpeedRatings, C.Index, Missing);
        TExifTag* Tag;
        ASSERT_EQ(Details.Find(ttISOSpeedRatings, Tag), C.Text.has_value()) << C.Name;
        if (Tag) {
            EXPECT_EQ(Tag->GetAsString(), *C.Text) << C.Name;
        }
    }
    TOwner Owner;
    auto& Details = Owner.Extendable(esDetails);
    // A missing value for an absent tag creates nothing.
    Details.SetFractionValue(1, 0, Missing);
    EXPECT_EQ(Details.Count(), 0);
    // Writing index 1 of a new tag creates two signed fraction elements, with element 0 left
    // empty.
    Details.SetSignedFractionValue(1, 1, {-1, 2});
    EXPECT_EQ(TagOf(Details, 1).DataType(), tdLongIntFraction);
    EXPECT_EQ(TagOf(Details, 1).GetAsString(), ",-1/2");
    // Read through the unsigned getter, the numerator -1 shows its bit pattern 0xFFFFFFFF.
    EXPECT_EQ(Details.GetFractionValue(1, 1), TTiffLongWordFraction(0xFFFFFFFF, 2));
}

// ---------------------------------------------------------------------------------------------

class ExifSectionDateTime : public ::testing::Test {
protected:
    TOwner Owner;
    // The fixture fields are initialised in declaration order, so both section references are
    // taken from Owner after it is constructed.
    TExtendableExifSection& General = Owner.Extendable(esGeneral);
    TExtendableExifSection& Details = Owner.Extendable(esDetails);
    // Value carries 5 milliseconds. WholeSeconds is the same moment with the milliseconds cut off.
    const TDateTime Value = EncodeDateTime(2015, 3, 14, 10, 20, 30, 5);
    const TDateTime WholeSeconds = EncodeDateTime(2015, 3, 14, 10, 20, 30, 0);
};

TEST_F(ExifSectionDateTime, SubSecondsAreKeptWhenTheirTagExistsOrIsWanted)
{
    struct Case {
        bool Precise;
        bool SubSecsTag;
        bool Expected;
    };
    // Sub-seconds are written when PreciseTimes is on or when a sub-second tag already exists.
    // Only with both false is the tag left out.
    const Case Cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& C : Cases) {
        General.Clear();
        Details.Clear();
        Owner.PreciseTimes = C.Precise;
        // The sub-second tag lives in the details section even though the date-time is written to
        // the general section.
        if (C.SubSecsTag) Details.AddOrUpdate(ttSubsecTime, tdUndefined, 2);
        General.SetDateTimeValue(ttDateTime, ttSubsecTime, Value);
        EXPECT_EQ(General.GetStringValue(ttDateTime), "2015:03:14 10:20:30");
        TExifTag* SubSecs;
        ASSERT_EQ(Details.Find(ttSubsecTime, SubSecs), C.Expected) << C.Precise << C.SubSecsTag;
        if (SubSecs) {
            EXPECT_EQ(SubSecs->DataType(), tdAscii);
            // 5 ms is written as three digits plus a terminator, and an existing tdUndefined tag
            // becomes ASCII.
            EXPECT_EQ(DataOf(*SubSecs), std::string("005\0", 4));
        }
        EXPECT_EQ(General.GetDateTimeValue(ttDateTime, ttSubsecTime).Value(), C.Expected ? Value : WholeSeconds);
    }
}

TEST_F(ExifSectionDateTime, MillisecondsRoundTripInTheSameSection)
{
    Owner.PreciseTimes = true;
    for (int MSecs : {0, 1, 5, 50, 120, 500, 999}) {
        // Each round trip through the text form must return the exact milliseconds, including
        // one-digit and three-digit values.
        const TDateTime V = EncodeDateTime(1850, 6, 1, 23, 59, 59, MSecs);  // before 1899 too
        Details.SetDateTimeValue(ttDateTimeOriginal, ttSubsecTimeOriginal, V);
        EXPECT_EQ(Details.GetDateTimeValue(ttDateTimeOriginal, ttSubsecTimeOriginal).Value(), V) << MSecs;
    }
}

TEST_F(ExifSectionDateTime, SubSecondTextsAreADecimalFraction)
{
    General.SetStringValue(ttDateTime, "2015:03:14 10:20:30");
    struct Case {
        TTiffDataType Type;
        std::string Bytes;
        int MSecs;
    };
    // The sub-second text is read as the digits after a decimal point, and only the first three
    // count: "5" gives 500, "05" gives 50, "1234" gives 123. Non-digit, empty or non-ASCII tags
    // give 0.
    const Case Cases[] = {
        {tdAscii, std::string("5\0", 2), 500},
        {tdAscii, std::string("05\0", 3), 50},
        {tdAscii, std::string("123\0", 4), 123},
        {tdAscii, std::string("1234\0", 5), 123},
        {tdAscii, "12", 120},  // no terminator: both digits count
        {tdAscii, "5", 500},
        {tdAscii, std::string("ab\0", 3), 0},
        {tdAscii, std::string("\0", 1), 0},
        {tdByte, "5", 0},
    };
    for (const auto& C : Cases) {
        Details.Clear();
        AddWithData(Details, ttSubsecTime, C.Type, C.Bytes);
        EXPECT_EQ(General.GetDateTimeValue(ttDateTime, ttSubsecTime).Value(),
                  EncodeDateTime(2015, 3, 14, 10, 20, 30, C.MSecs))
            << C.Bytes;
    }
    // Without a sub-second ID, or without an owner, the seconds are whole.
    EXPECT_EQ(General.GetDateTimeValue(ttDateTime, 0).Value(), WholeSeconds);
    // A section without an owner cannot reach a details section, so it reads whole seconds.
    TExtendableExifSection Alone(nullptr, esGeneral);
    Alone.SetStringValue(ttDateTime, "2015:03:14 10:20:30");
    EXPECT_EQ(Alone.GetDateTimeValue(ttDateTime, ttSubsecTime).Value(), WholeSeconds);
}

TEST_F(ExifSectionDateTime, AMissingValueRemovesBothTagsAndBadTextIsMissing)
{
    Owner.PreciseTimes = true;
    General.SetDateTimeValue(ttDateTime, ttSubsecTime, Value);
    // A default TDateTimeTagValue counts as missing and removes both the date-time and its
    // sub-second tag.
    General.SetDateTimeValue(ttDateTime, ttSubsecTime, TDateTimeTagValue());
    EXPECT_EQ(General.Count(), 0);
    EXPECT_EQ(Details.Count(), 0);

    // February 30 is not a real date, so reading it reports MissingOrInvalid instead of a
    // rolled-over date.
    General.SetStringValue(ttDateTime, "2015:02:30 10:00:00");
    EXPECT_TRUE(General.GetDateTimeValue(ttDateTime, ttSubsecTime).MissingOrInvalid());
    EXPECT_TRUE(General.GetDateTimeValue(ttDateTimeOriginal, 0).MissingOrInvalid());
}

// ---------------------------------------------------------------------------------------------

// Saves its bytes; a junk byte written and cut off again stays behind in the stream's memory.
class TJunkLeavingSource : public IStreamPersist {
public:
    explicit TJunkLeavingSource(std::string Bytes) : FBytes(std::move(Bytes)) {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& Stream) override
    {
        // One extra byte is written and then cut off with SetSize, so it may still lie in the
        // stream's buffer just past its size.
        const std::string WithJunk = FBytes + '\xAA';
        Stream.WriteBuffer(WithJunk.data(), static_cast<int64_t>(WithJunk.size()));
        Stream.SetSize(static_cast<int64_t>(FBytes.size()));
    }

private:
    std::string FBytes;
};

TEST(ExifExtendableSection, AddOrUpdateFromAStreamPadsTheLastElement)
{
    TOwner Owner;
    auto& Section = Owner.Extendable(esGeneral);
    TJunkLeavingSource Source(Bin({1, 0, 2, 0, 3}));
    // Five bytes become ceil(5 / 2) = 3 words. The missing sixth byte must be zero, not the junk
    // byte left beyond the stream's size.
    TExifTag& Tag = Section.AddOrUpdate(1, tdWord, Source);
    EXPECT_EQ(Tag.ElementCount(), 3);
    EXPECT_EQ(DataOf(Tag), Bin({1, 0, 2, 0, 3, 0}));
    TJunkLeavingSource Empty("");
    // An empty source gives an updated tag with no elements.
    EXPECT_EQ(Section.AddOrUpdate(1, tdLongWord, Empty).ElementCount(), 0);

    Section.AddOrUpdate(2, tdWord, 2);
    Section.SetWordValue(2, 1, 9);
    // AddOrUpdate on an existing word tag converts it to tdLongWord and grows it to three
    // elements, keeping the 0 and 9 already there.
    EXPECT_EQ(Section.AddOrUpdate(2, tdLongWord, 3).GetAsString(), "0,9,0");
}

TEST(ExifExtendableSection, AssignCopiesEveryTagInOneUpdate)
{
    TOwner Owner;
    auto& Source = Owner.Extendable(esGeneral);
    Source.SetStringValue(ttMake, "Canon");
    Source.SetWordValue(ttOrientation, 0, 6);
    Source.SetFractionValue(ttXResolution, 0, {72, 1});

    TOwner Other;
    auto& Target = Other.Extendable(esGeneral);
    Target.SetStringValue(ttModel, "old");
    // Assign replaces Target's tags: the old ttModel is gone and Target has exactly Source's IDs.
    Target.Assign(&Source);
    EXPECT_EQ(IDsOf(Target), IDsOf(Source));
    for (auto& Tag : Source) {
        EXPECT_EQ(TagOf(Target, Tag.ID()).DataType(), Tag.DataType());
        EXPECT_EQ(DataOf(TagOf(Target, Tag.ID())), DataOf(Tag));
    }
    EXPECT_EQ(Other.EndUpdates, 2);  // Assign's bracket and the Clear inside it
    EXPECT_EQ(Other.UpdateCount, 0);

    // Assigning a section to itself keeps its tags.
    Target.Assign(&Target);
    EXPECT_EQ(Target.Count(), 3);
    // Assigning from null clears the section.
    Target.Assign(nullptr);
    EXPECT_EQ(Target.Count(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifSectionDirectory, IndexParentAndTags)
{
    TOwner Owner;
    struct Case {
        TExifSectionKindEx Kind;
        int32_t Index;
        std::optional<TExifSectionKind> Parent;
    };
    // Each section kind has an index and an optional parent section. General and thumbnail have no
    // parent, and the maker note's index is -1.
    const Case Cases[] = {
        {esGeneral, 0, {}},        {esDetails, 0x8769, esGeneral},   {esInterop, 0xA005, esDetails},
        {esGPS, 0x8825, esGeneral}, {esThumbnail, 1, {}},            {esMakerNote, -1, esDetails},
    };
    for (const auto& C : Cases) {
        auto& Section = Owner.GetSection(C.Kind);
        EXPECT_EQ(Section.GetIndex(), C.Index) << static_cast<int>(C.Kind);
        const ITiffDirectoryPtr Parent = Section.GetParent();
        EXPECT_EQ(dynamic_cast<TExifSection*>(Parent.get()), C.Parent ? &Owner.GetSection(*C.Parent) : nullptr)
            << static_cast<int>(C.Kind);
    }
    TExifSection Alone(nullptr, esDetails);
    // Without an owner, even the details section has no parent.
    EXPECT_EQ(Alone.GetParent(), nullptr);
    EXPECT_EQ(TExifSection(nullptr, esUserDefined).GetIndex(), -1);

    auto& General = Owner.Extendable(esGeneral);
    // Writing index 1 creates a two-element word tag.
    General.SetWordValue(ttOrientation, 1, 6);
    ITiffTagPtr Found;
    ASSERT_TRUE(General.FindTag(ttOrientation, Found));
    EXPECT_EQ(Found->GetElementCount(), 2);
    // A tag found through the directory interface reports its section as parent.
    EXPECT_EQ(dynamic_cast<TExifSection*>(Found->GetParent().get()), &General);
    EXPECT_FALSE(General.FindTag(ttMake, Found));
    // A failed FindTag leaves the output pointer null.
    EXPECT_EQ(Found, nullptr);
    EXPECT_EQ(General.GetTagCount(), 1);

    struct ExistsCase {
        TTiffDataTypes Types;
        int32_t Min, Max;
        bool Exists;
    };
    // TagExists needs the tag's type to be in the given set and its element count (2 here) to lie
    // within Min..Max inclusive.
    const ExistsCase Exists[] = {
        {{tdWord}, 1, INT32_MAX, true},  {{tdByte, tdLongWord}, 1, INT32_MAX, false},
        {{tdWord}, 3, INT32_MAX, false}, {{tdWord}, 1, 1, false},
        {TTiffDataTypes::All(), 2, 2, true},
    };
    for (const auto& E : Exists) EXPECT_EQ(General.TagExists(ttOrientation, E.Types, E.Min, E.Max), E.Exists);
    EXPECT_FALSE(General.TagExists(ttMake, TTiffDataTypes::All()));
}
