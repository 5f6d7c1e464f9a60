// The EXIF container: its sections, change counting, the maker-note stages and registry, the
// thumbnail, and loading from JPEG, Photoshop and TIFF data.
#include "Tessel.Exif.h"
#include "Tessel.Exif.Formats.h"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Tessel::Exif {

namespace {

constexpr char UnitName[] = "Tessel.Exif";

constexpr TExifSectionKind SectionKinds[] = {esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote};

// EXIF blocks are at most a JPEG segment as a rule; a larger one (a Photoshop resource) is kept
// up to this size.
constexpr int64_t MaxLoadedBlock = 16 << 20;

size_t SectionIndex(TExifSectionKind Kind)
{
    RTL_ASSERT(Kind >= esGeneral && Kind <= esMakerNote, UnitName);
    return static_cast<size_t>(Kind) - static_cast<size_t>(esGeneral);
}

template <class TSection>
std::unique_ptr<TExifSection> NewSection(IExifSectionOwner* Owner, TExifSectionKind Kind)
{
    return std::make_unique<TSection>(Owner, Kind);
}

// The registry of maker-note classes, probed from its end. The program has one thread, but a
// library is better safe where it costs nothing.
std::mutex MakerNoteClassesLock;

std::vector<TExifMakerNoteClass>& MakerNoteClasses()
{
    static std::vector<TExifMakerNoteClass> Classes = {
        // Tried when no other class knows the note.
        MakerNoteClass<TGenericMakerNote>(),
        MakerNoteClass<TNikonType2MakerNote>(), MakerNoteClass<TCanonMakerNote>(),
        MakerNoteClass<TPentaxMakerNote>(),     MakerNoteClass<TSonyMakerNote>(),
        MakerNoteClass<TNikonType1MakerNote>(), MakerNoteClass<TNikonType3MakerNote>(),
        MakerNoteClass<TPanasonicMakerNote>(),
        // Each of these knows its notes by a header of its own or by the make and the first
        // entry, so none takes another's; all are tried before the makes above.
        MakerNoteClass<TSamsungMakerNote>(),     MakerNoteClass<TRicohMakerNote>(),
        MakerNoteClass<TFujifilmMakerNote>(),    MakerNoteClass<TOlympusMakerNote>(),
        MakerNoteClass<TOlympusType2MakerNote>(), MakerNoteClass<TCasioType2MakerNote>(),
        MakerNoteClass<TAppleMakerNote>(),       MakerNoteClass<TPentaxType2MakerNote>(),
        MakerNoteClass<TSanyoMakerNote>(),       MakerNoteClass<TSigmaMakerNote>(),
        MakerNoteClass<TLeicaMakerNote>(),       MakerNoteClass<TGEMakerNote>(),
        MakerNoteClass<TJVCMakerNote>(),         MakerNoteClass<TJVCTextMakerNote>(),
        MakerNoteClass<TMotorolaMakerNote>(),    MakerNoteClass<TKodakMakerNote>(),
    };
    return Classes;
}

void DoUnregisterMakerNoteType(TExifMakerNoteClass AClass)
{
    auto& Classes = MakerNoteClasses();
    Classes.erase(std::remove(Classes.begin(), Classes.end(), AClass), Classes.end());
}

// The first entry of a directory with the ID, whatever the order of the entries.
const TTiffTagInfo* FindTagInfo(IFoundTiffDirectory& Directory, TTiffTagID ID)
{
    const auto& Infos = Directory.GetTagInfo();
    const auto It = std::find_if(Infos.begin(), Infos.end(), [ID](const TTiffTagInfo& I) { return I.ID == ID; });
    return It == Infos.end() || !It->IsWellFormed() ? nullptr : &*It;
}

// The bytes of an entry as they stand in the file: IPTC and XMP blocks are declared as bytes,
// undefined or longs by their writers, and no byte order applies to them.
IMetadataBlockPtr RawTagBlock(IFoundTiffDirectory& Directory, TTiffTagID ID)
{
    const TTiffTagInfo* Info = FindTagInfo(Directory, ID);
    if (!Info) return nullptr;
    return LoadTiffTagBytes(*Directory.GetParser(), *Info);
}

// The elements of an offset or length tag; none for a tag of another type.
std::vector<uint32_t> UnsignedElements(ITiffParser& Parser, const TTiffTagInfo* Info)
{
    if (!Info || !(Info->DataType == tdWord || Info->DataType == tdLongWord)) return {};
    return LoadOffsetArray(Parser, *Info);
}

TCustomExifData::TThumbnailImageData ReadThumbnailImageData(ITiffParser& Parser, IFoundTiffDirectory& Directory)
{
    TCustomExifData::TThumbnailImageData Result;
    const TTiffTagInfo* Offsets = FindTagInfo(Directory, ttJPEGInterchangeFormat);
    const TTiffTagInfo* Lengths = FindTagInfo(Directory, ttJPEGInterchangeFormatLength);
    if (Offsets) {
        Result.OffsetsID = ttJPEGInterchangeFormat;
    } else if ((Offsets = FindTagInfo(Directory, ttStripOffsets))) {
        Result.OffsetsID = ttStripOffsets;
        Lengths = FindTagInfo(Directory, ttStripByteCounts);
    } else {
        return Result;
    }
    const std::vector<uint32_t> Starts = UnsignedElements(Parser, Offsets), Sizes = UnsignedElements(Parser, Lengths);
    // Offsets that cannot be read lead nowhere: the tags stay as they are.
    if (Starts.empty()) return {};
    TStream& Stream = Parser.GetStream();
    const int64_t Available = Stream.Size() - Parser.GetBasePosition();
    // Pieces that claim more than there is, or that overlap, take no more than the block has.
    int64_t Budget = Available;
    for (size_t I = 0; I < Starts.size(); ++I) {
        const int64_t Start = Starts[I];
        int64_t Size = I < Sizes.size() ? Sizes[I] : 0;
        Size = std::clamp<int64_t>(std::min(Size, Available - Start), 0, Budget);
        Budget -= Size;
        std::vector<uint8_t>& Piece = Result.Pieces.emplace_back(static_cast<size_t>(Size));
        if (Size == 0) continue;
        Stream.SetPosition(Parser.GetBasePosition() + Start);
        Stream.ReadBuffer(Piece.data(), Size);
    }
    return Result;
}

}  // namespace

int64_t TCustomExifData::TThumbnailImageData::Size() const
{
    int64_t Result = 0;
    for (const auto& Piece : Pieces) Result += static_cast<int64_t>(Piece.size());
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Lifetime and sections

TCustomExifData::TCustomExifData() : TCustomExifData(&NewSection<TExifSection>) {}

TCustomExifData::TCustomExifData(TSectionClass SectionClass) : FMakerNoteType(MakerNoteClass<TUnrecognizedMakerNote>())
{
    for (TExifSectionKind Kind : SectionKinds) FSections[SectionIndex(Kind)] = SectionClass(this, Kind);
    FXMPPacket.SetUpdatePolicy(xwUpdateIfExists);
}

TCustomExifData::~TCustomExifData() = default;

bool TCustomExifData::TEnumerator::MoveNext()
{
    if (!FDoneFirst) {
        FDoneFirst = true;
        return true;
    }
    if (FSection == esMakerNote) return false;
    FSection = static_cast<TExifSectionKind>(static_cast<uint8_t>(FSection) + 1);
    return true;
}

TExifSection& TCustomExifData::GetSection(TExifSectionKind Kind)
{
    TExifSection& Section = *FSections[SectionIndex(Kind)];
    if (Kind == esMakerNote && FMakerNoteType != MakerNoteClass<TUnrecognizedMakerNote>()) GetMakerNote();
    return Section;
}

template <typename F>
void TCustomExifData::Unreported(bool IsLoad, F&& Action)
{
    const bool ChangedBefore = FChangedWhileUpdating && !IsLoad;
    const auto Finish = [&] {
        FChangedWhileUpdating = ChangedBefore;
        EndUpdate();
        if (IsLoad) FModified = false;
    };
    BeginUpdate();
    try {
        Action();
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
}

void TCustomExifData::Clear(bool XMPPacketToo)
{
    Unreported(true, [&] {
        FThumbnailOrNil.reset();
        FLoadedThumbnailData.reset();
        FLoadedBlock.clear();
        ResetMakerNoteType();
        for (auto& Section : FSections) Section->Clear();
        // An IPTC block of an earlier TIFF file must not outlive the tags it came with.
        FEmbeddedIPTC.Clear();
        if (XMPPacketToo) FXMPPacket.Clear();
    });
}

bool TCustomExifData::GetEmpty()
{
    return !HasThumbnail() && std::all_of(FSections.begin(), FSections.end(), [](const auto& S) { return S->Count() == 0; });
}

// ---------------------------------------------------------------------------------------------
// Change counting

void TCustomExifData::EndUpdate()
{
    RTL_ASSERT(FUpdateCount > 0, UnitName);
    if (--FUpdateCount == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        Changed(nullptr);
    }
}

void TCustomExifData::Changed(TExifSection*)
{
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    FModified = true;
    if (FOnChange) FOnChange(*this);
}

void TCustomExifData::SetModified(bool Value)
{
    if (Value)
        Changed(nullptr);
    else
        FModified = false;
}

void TCustomExifData::SetEndianness(TEndianness Value)
{
    if (Value == FEndianness) return;
    FEndianness = Value;
    Changed(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Maker notes

TExifMakerNote& TCustomExifData::GetMakerNote()
{
    if (FMakerNoteValue) return *FMakerNoteValue;
    TExifSection& Section = *FSections[SectionIndex(esMakerNote)];
    // Reading the note is no change of the data, whatever it does to the maker-note section.
    Unreported(false, [&] {
        try {
            FMakerNoteValue = FMakerNoteType->Create(Section);
        } catch (const EInvalidMakerNoteFormat&) {
            ResetMakerNoteType();
            FMakerNoteValue = FMakerNoteType->Create(Section);
        }
        if (FMakerNoteType == MakerNoteClass<THeaderlessMakerNote>() && Section.Count() == 0) {
            FMakerNoteType = MakerNoteClass<TUnrecognizedMakerNote>();
            FMakerNoteValue = FMakerNoteType->Create(Section);
        }
    });
    return *FMakerNoteValue;
}

bool TCustomExifData::HasMakerNote()
{
    return FSections[SectionIndex(esDetails)]->TagExists(ttMakerNote, {tdUndefined}, 5);
}

void TCustomExifData::ResetMakerNoteType()
{
    FMakerNoteType = MakerNoteClass<TUnrecognizedMakerNote>();
    FMakerNoteValue.reset();
    // Those tags were read from the maker-note tag, whose own change is what gets reported.
    Unreported(false, [this] { FSections[SectionIndex(esMakerNote)]->Clear(); });
}

void TCustomExifData::ChooseMakerNoteType()
{
    TExifTag* Tag;
    if (!FSections[SectionIndex(esDetails)]->Find(ttMakerNote, Tag)) return;
    ResetMakerNoteType();
    std::vector<TExifMakerNoteClass> Classes;
    {
        const std::lock_guard Guard(MakerNoteClassesLock);
        Classes = MakerNoteClasses();
    }
    const auto Found = std::find_if(Classes.rbegin(), Classes.rend(), [Tag](TExifMakerNoteClass C) { return C->FormatIsOK(*Tag); });
    FMakerNoteType = Found != Classes.rend() ? *Found : MakerNoteClass<THeaderlessMakerNote>();
}

void TCustomExifData::RegisterMakerNoteType(TExifMakerNoteClass AClass, TMakerNoteTypePriority Priority)
{
    if (!AClass) return;
    const std::lock_guard Guard(MakerNoteClassesLock);
    DoUnregisterMakerNoteType(AClass);
    auto& Classes = MakerNoteClasses();
    Classes.insert(Priority == mtTestForLast ? Classes.begin() : Classes.end(), AClass);
}

void TCustomExifData::RegisterMakerNoteTypes(std::span<const TExifMakerNoteClass> AClasses, TMakerNoteTypePriority Priority)
{
    for (TExifMakerNoteClass AClass : AClasses) RegisterMakerNoteType(AClass, Priority);
}

void TCustomExifData::UnregisterMakerNoteType(TExifMakerNoteClass AClass)
{
    const std::lock_guard Guard(MakerNoteClassesLock);
    DoUnregisterMakerNoteType(AClass);
}

// ---------------------------------------------------------------------------------------------
// Thumbnail

TJPEGImage& TCustomExifData::GetThumbnail()
{
    if (!FThumbnailOrNil) {
        FThumbnailOrNil = std::make_unique<TJPEGImage>();
        FThumbnailOrNil->SetOnChange([this](TJPEGImage& Sender) { ThumbnailChanged(Sender); });
    }
    return *FThumbnailOrNil;
}

void TCustomExifData::SetThumbnail(const TJPEGImage* Value)
{
    if (Value && !Value->Empty()) {
        GetThumbnail().Assign(*Value);
        return;
    }
    const bool HadThumbnail = HasThumbnail() || FLoadedThumbnailData;
    FThumbnailOrNil.reset();
    FLoadedThumbnailData.reset();
    // Dropping it is an edit too: unreported, a save would not know to write it away.
    if (HadThumbnail) Changed(nullptr);
}

void TCustomExifData::ThumbnailChanged(TJPEGImage& Sender)
{
    // From now on the picture is what a save writes.
    if (&Sender == FThumbnailOrNil.get()) FLoadedThumbnailData.reset();
    WithinUpdate(*this, [&] {
        SetModified(true);
        TExifSection& Section = *FSections[SectionIndex(esThumbnail)];
        TExifTag* Tag;
        if (&Sender == FThumbnailOrNil.get() && (Section.Find(ttImageWidth, Tag) || Section.Find(ttImageHeight, Tag))) {
            Section.SetWordValue(ttImageWidth, 0, static_cast<uint16_t>(Sender.Width()));
            Section.SetWordValue(ttImageHeight, 0, static_cast<uint16_t>(Sender.Height()));
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Hands the first EXIF block of Blocks to LoadExif and the first XMP block to LoadXMP, and, when
// given, the extended XMP segments of a JPEG file to LoadExtendedXMP.
template <class TBlocks, class FExif, class FXMP, class FExtension = std::nullptr_t>
void TakeFirstBlocks(TBlocks&& Blocks, FExif&& LoadExif, FXMP&& LoadXMP, FExtension&& LoadExtendedXMP = nullptr)
{
    constexpr bool Extension = !std::is_null_pointer_v<std::remove_cvref_t<FExtension>>;
    bool ExifTaken = false, XMPTaken = false;
    for (const auto& Block : Blocks) {
        if constexpr (Extension)
            if (IsXMPExtensionSegment(*Block)) {
                LoadExtendedXMP(Block);
                continue;
            }
        if (!ExifTaken && Block->IsExifBlock()) {
            ExifTaken = true;
            LoadExif(Block->GetData());
        } else if (!XMPTaken && Block->IsXMPBlock()) {
            XMPTaken = true;
            LoadXMP(Block);
        }
        // Later blocks of either kind are ignored: no need to read on, unless for extension segments.
        if (ExifTaken && XMPTaken && !Extension) return;
    }
}

}  // namespace

bool TCustomExifData::LoadFromGraphic(TStream& Stream)
{
    bool Result = false;
    Unreported(true, [&] {
        Clear(true);
        const auto LoadExif = [this](TCustomMemoryStream& Data) {
            Data.SetPosition(0);
            AddFromStream(Data);
        };
        const auto LoadXMP = [this](const IMetadataBlockPtr& Block) { FXMPPacket.SetDataToLazyLoad(Block); };
        TGraphicHandlers Handlers;
        Handlers.LoadJPEG = [&](TStream& File) {
            // The packet's extension may stand anywhere among the APP1 segments; the packet is
            // taken as soon as it is found, as EXIF data that fails may end the walk.
            IMetadataBlockPtr XMP;
            std::vector<IMetadataBlockPtr> ExtendedXMP;
            const auto LoadXMPWithExtension = [&](const IMetadataBlockPtr& Block) {
                XMP = Block;
                FXMPPacket.SetDataToLazyLoad(XMP, ExtendedXMP);
            };
            const auto Collect = [&](const IMetadataBlockPtr& Block) {
                ExtendedXMP.push_back(Block);
                if (XMP) FXMPPacket.SetDataToLazyLoad(XMP, ExtendedXMP);
            };
            TakeFirstBlocks(Enumerate(JPEGHeader(File, {jmApp1})), LoadExif, LoadXMPWithExtension, Collect);
        };
        Handlers.LoadPSD = [&](TStream& File) {
            TPSDInfo Info;
            TakeFirstBlocks(Enumerate(ParsePSDHeader(File, Info)), LoadExif, LoadXMP);
        };
        Handlers.LoadTIFF = [this](TStream& File) { AddFromStream(File, true); };
        // The packet first: the EXIF block's own packet (tag 700) only stands in for a missing one.
        Handlers.LoadBlocks = [&](const TMetadataBlocks& Blocks) {
            if (Blocks.XMP) LoadXMP(NewMetadataBlock(Blocks.XMP->data(), Blocks.XMP->size()));
            if (Blocks.Exif) {
                TUserMemoryStream Exif(Blocks.Exif->data(), static_cast<int64_t>(Blocks.Exif->size()));
                AddFromStream(Exif);
            }
        };
        Result = LoadGraphicMetadata(Stream, Handlers);
    });
    return Result;
}

void TCustomExifData::AddFromStream(TStream& Stream, bool TiffImageSource)
{
    if (TryReadHeader(Stream, TJPEGSegment::ExifHeader.data(), static_cast<uint8_t>(TJPEGSegment::ExifHeader.size())))
        TiffImageSource = false;
    Unreported(true, [&] {
        const int64_t Start = Stream.Position();
        const ITiffParserPtr Parser = ParseTiff(Stream);
        FEndianness = Parser->GetEndianness();
        LoadDirectories(*Parser, TiffImageSource);
        ChooseMakerNoteType();
        // A TIFF file keeps its bytes in the file; an EXIF block is written anew, and with it
        // the maker note and Kodak's IFD with what they reach beyond their own bytes.
        FLoadedBlock.clear();
        TExifTag* Kodak;
        if (!TiffImageSource && (HasMakerNote() || FSections[SectionIndex(esGeneral)]->Find(ttKodakIFD, Kodak))) {
            const int64_t Size = Stream.Size() - Start;
            if (Size > 0 && Size <= MaxLoadedBlock) {
                FLoadedBlock.resize(static_cast<size_t>(Size));
                Stream.SetPosition(Start);
                Stream.ReadBuffer(FLoadedBlock.data(), Size);
            }
        }
    });
}

void TCustomExifData::LoadDirectories(ITiffParser& Parser, bool TiffImageSource)
{
    IFoundTiffDirectoryPtr MainDirectory;
    for (auto Chain = Parser.GetEnumerator(); Chain.MoveNext();) {
        const IFoundTiffDirectoryPtr Directory = Chain.GetCurrent();
        if (Directory->GetIndex() == 0) {
            MainDirectory = Directory;
            FSections[SectionIndex(esGeneral)]->Load(*Directory, TiffImageSource);
            if (auto IPTC = RawTagBlock(*Directory, ttIPTC); IPTC && IPTC->IsIPTCBlock(false))
                FEmbeddedIPTC.SetDataToLazyLoad(IPTC);
            if (TiffImageSource || FXMPPacket.GetEmpty())
                if (auto XMP = RawTagBlock(*Directory, ttXMP); XMP && XMP->IsXMPBlock(false)) FXMPPacket.SetDataToLazyLoad(XMP);
            continue;
        }
        // Further directories of a TIFF file are pages, not a thumbnail.
        if (TiffImageSource && !Directory->IsExifThumbailDirectory()) break;
        FSections[SectionIndex(esThumbnail)]->Load(*Directory, TiffImageSource);
        // A TIFF file is rewritten around its own image data.
        if (!TiffImageSource) FLoadedThumbnailData = ReadThumbnailImageData(Parser, *Directory);
        auto Thumbnail = std::make_unique<TJPEGImage>();
        if (Directory->TryLoadExifThumbnail(*Thumbnail)) {
            FThumbnailOrNil = std::move(Thumbnail);
            FThumbnailOrNil->SetOnChange([this](TJPEGImage& Sender) { ThumbnailChanged(Sender); });
        }
        break;
    }
    // Parents are the directories found, not the sections, so that the parser sees the path
    // that led to a sub-directory and refuses pointers back into it.
    const auto LoadSubDirectory = [&](const IFoundTiffDirectoryPtr& Parent, TTiffTagID PointerID,
                                      TExifSectionKind Kind) -> IFoundTiffDirectoryPtr {
        const TTiffTagInfo* Pointer = Parent ? FindTagInfo(*Parent, PointerID) : nullptr;
        // Writers store these pointers as LONG, SLONG or IFD; all lead to the same directory.
        const auto Offsets = Pointer ? SubDirectoryOffsets(Parser, *Pointer) : std::vector<uint32_t>();
        IFoundTiffDirectoryPtr Directory;
        if (Offsets.size() != 1 || !Parser.ParseSubDirectoryAt(Parent, PointerID, Offsets[0], Directory)) return nullptr;
        FSections[SectionIndex(Kind)]->Load(*Directory, TiffImageSource);
        return Directory;
    };
    const IFoundTiffDirectoryPtr ExifDirectory = LoadSubDirectory(MainDirectory, ttExifOffset, esDetails);
    LoadSubDirectory(MainDirectory, ttGPSOffset, esGPS);
    LoadSubDirectory(ExifDirectory, ttInteropOffset, esInterop);
}

// ---------------------------------------------------------------------------------------------
// TExifData

TExifData::TExifData() : TCustomExifData(&NewSection<TExtendableExifSection>) {}

TExtendableExifSection& TExifData::Sections(TExifSectionKind Kind) { return GetSection(Kind).CheckExtendable(); }

bool TExifData::LoadFromGraphic(IStreamPersist& Graphic)
{
    TMemoryStream Stream;
    Graphic.SaveToStream(Stream);
    Stream.SetPosition(0);
    return LoadFromGraphic(Stream);
}

bool TExifData::LoadFromGraphic(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    const bool Result = LoadFromGraphic(Stream);
    // Data the disk would not give is no end of the file.
    Stream.CheckReads();
    return Result;
}

void TExifData::LoadFromJPEG(TStream& JPEGStream)
{
    if (!HasJPEGHeader(JPEGStream)) throw EInvalidJPEGHeader();
    LoadFromGraphic(JPEGStream);
}

void TExifData::LoadFromJPEG(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromJPEG(Stream);
}

void TExifData::LoadFromStream(TStream& Stream)
{
    Clear(false);
    AddFromStream(Stream, false);
}

void TExifData::Assign(TCustomExifData* Source)
{
    if (Source == this) return;
    if (!Source) {
        Clear(true);
        return;
    }
    WithinUpdate(*this, [&] {
        for (TExifSectionKind Kind : SectionKinds) Sections(Kind).Assign(&Source->GetSection(Kind));
    });
}

void TExifData::RemoveMakerNote() { GetSection(esDetails).Remove(ttMakerNote); }

void TExifData::RemovePaddingTags()
{
    for (TExifSectionKind Kind : SectionKinds) GetSection(Kind).RemovePaddingTag();
}

}  // namespace Tessel::Exif
