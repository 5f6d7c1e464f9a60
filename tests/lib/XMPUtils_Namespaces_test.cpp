/*
 * Checks the table of known XMP namespaces, and TXMPNamespaceInfo, which holds a namespace as a
 * known kind or as custom prefix and URI texts. Find maps a URI back to its kind, and GetURI and
 * GetPreferredPrefix give the table's texts. An info's Prefix and URI come from its custom texts
 * where those are set, and from the table otherwise. The info tests separate DoAssign, which
 * changes the texts without notifying, from Assign and SetPrefix, which call OnChange only when
 * something changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tessel.Exif.XMPUtils.h"

using namespace Tessel::Exif;

namespace {

const std::string ExifURI = "http://ns.adobe.com/exif/1.0/";

}  // namespace

TEST(KnownXMPNamespaces, EveryMemberIsFoundByItsOwnURI)
{
    // Walks every enum value from xsRDF to xsXMPRights. Each one needs a URI that Find maps back
    // to it alone, and a nonempty prefix.
    for (auto I = static_cast<int>(xsRDF); I <= static_cast<int>(xsXMPRights); ++I) {
        const auto NS = static_cast<TXMPNamespace>(I);
        TXMPNamespace Found = xsUnknown;
        EXPECT_TRUE(TKnownXMPNamespaces::Find(TKnownXMPNamespaces::GetURI(NS), Found)) << I;
        EXPECT_EQ(Found, NS) << TKnownXMPNamespaces::GetURI(NS);
        EXPECT_FALSE(TKnownXMPNamespaces::GetPreferredPrefix(NS).empty()) << I;
    }
}

TEST(KnownXMPNamespaces, PublishedURIsAndPrefixes)
{
    struct Case {
        TXMPNamespace NS;
        const char* URI;
        const char* Prefix;
    };
    const Case Cases[] = {
        {xsRDF, "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
        {xsDublinCore, "http://purl.org/dc/elements/1.1/", "dc"},
        {xsExif, "http://ns.adobe.com/exif/1.0/", "exif"},
        {xsExifAux, "http://ns.adobe.com/exif/1.0/aux/", "aux"},
        {xsIPTC, "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"},
        {xsMicrosoftPhoto, "http://ns.microsoft.com/photo/1.0", "MicrosoftPhoto"},
        {xsTIFF, "http://ns.adobe.com/tiff/1.0/", "tiff"},
        {xsXMPBasic, "http://ns.adobe.com/xap/1.0/", "xmp"},
        {xsXMPDynamicMedia, "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM"},
        {xsXMPRights, "http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(TKnownXMPNamespaces::GetURI(C.NS), C.URI);
        EXPECT_EQ(TKnownXMPNamespaces::GetPreferredPrefix(C.NS), C.Prefix);
    }
}

TEST(KnownXMPNamespaces, FindIgnoresCaseButComparesWholeURIs)
{
    struct Case {
        const char* URI;
        bool Found;
        TXMPNamespace NS;
    };
    // Letters compare without regard to case, but the whole length must match. A missing or extra
    // final slash, or a longer URI that starts like a known one, is not found.
    const Case Cases[] = {
        {"HTTP://NS.ADOBE.COM/EXIF/1.0/", true, xsExif},
        {"http://ns.adobe.com/exif/1.0", false, xsUnknown},  // no final slash
        {"http://ns.microsoft.com/photo/1.0", true, xsMicrosoftPhoto},
        {"http://ns.microsoft.com/photo/1.0/", false, xsUnknown},
        {"http://ns.adobe.com/xap/1.0/", true, xsXMPBasic},
        {"http://ns.adobe.com/xap/1.0/mm/", true, xsXMPMediaManagement},
        {"http://ns.adobe.com/xap/1.0/mm/x", false, xsUnknown},
        {"", false, xsUnknown},
        {"zzz", false, xsUnknown},  // after every known URI
    };
    for (const auto& C : Cases) {
        // NS starts as xsExif so each failing case shows that Find sets it to xsUnknown instead of
        // leaving it unchanged.
        TXMPNamespace NS = xsExif;
        EXPECT_EQ(TKnownXMPNamespaces::Find(C.URI, NS), C.Found) << C.URI;
        EXPECT_EQ(NS, C.NS) << C.URI;
    }
}

TEST(KnownXMPNamespaces, UnknownHasNoPreferredPrefix)
{
    // xsUnknown has no table entry, so asking for its prefix fails an assertion instead of
    // returning empty text.
    EXPECT_THROW(TKnownXMPNamespaces::GetPreferredPrefix(xsUnknown), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------

TEST(XMPNamespaceInfo, PrefixAndURIFollowKindAndCustomTexts)
{
    struct Case {
        TXMPNamespaceInfo Info;
        TXMPNamespace Kind;
        const char* Prefix;
        const char* URI;
    };
    // A known kind always takes the table's URI, even when a custom URI is passed; only a custom
    // prefix is kept.
    const Case Cases[] = {
        {TXMPNamespaceInfo(xsExif), xsExif, "exif", "http://ns.adobe.com/exif/1.0/"},
        {TXMPNamespaceInfo(xsExif, "ex", "urn:ignored"), xsExif, "ex", "http://ns.adobe.com/exif/1.0/"},
        {TXMPNamespaceInfo("my", "urn:mine"), xsUnknown, "my", "urn:mine"},
        {TXMPNamespaceInfo(), xsUnknown, "", ""},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(C.Info.Kind(), C.Kind);
        EXPECT_EQ(C.Info.Prefix(), C.Prefix);
        EXPECT_EQ(C.Info.URI(), C.URI);
    }
}

TEST(XMPNamespaceInfo, DoAssignKeepsOnlyWhatDiffersFromTheTable)
{
    struct Case {
        const char* Name;
        TXMPNamespaceInfo Start;
        std::string Prefix, URI;
        bool Changed;
        TXMPNamespace Kind;
        const char *CustomPrefix, *CustomURI, *ResultPrefix, *ResultURI;
    };
    // A known URI, matched without regard to case, sets the kind. With the preferred prefix, both
    // custom texts stay empty and the table's lowercase URI is used. Any other prefix, even one
    // that differs only in case, keeps both texts. An unknown URI sets xsUnknown and keeps both
    // texts. DoAssign returns false only when the kind and the texts are already the same.
    const Case Cases[] = {
        {"known URI, preferred prefix", TXMPNamespaceInfo(), "exif", ExifURI, true, xsExif, "", "", "exif",
         "http://ns.adobe.com/exif/1.0/"},
        {"known URI, own prefix", TXMPNamespaceInfo(), "ex", ExifURI, true, xsExif, "ex",
         "http://ns.adobe.com/exif/1.0/", "ex", "http://ns.adobe.com/exif/1.0/"},
        {"known URI in capitals", TXMPNamespaceInfo(), "exif", "HTTP://NS.ADOBE.COM/EXIF/1.0/", true, xsExif, "", "",
         "exif", "http://ns.adobe.com/exif/1.0/"},
        {"unknown URI", TXMPNamespaceInfo(xsExif), "o", "urn:other", true, xsUnknown, "o", "urn:other", "o",
         "urn:other"},
        {"same known namespace", TXMPNamespaceInfo(xsExif), "exif", ExifURI, false, xsExif, "", "", "exif",
         "http://ns.adobe.com/exif/1.0/"},
        {"same unknown namespace", TXMPNamespaceInfo("o", "urn:other"), "o", "urn:other", false, xsUnknown, "o",
         "urn:other", "o", "urn:other"},
        {"prefix differs in case", TXMPNamespaceInfo(xsExif), "EXIF", ExifURI, true, xsExif, "EXIF",
         "http://ns.adobe.com/exif/1.0/", "EXIF", "http://ns.adobe.com/exif/1.0/"},
    };
    for (const auto& C : Cases) {
        TXMPNamespaceInfo Info(C.Start);
        int Notified = 0;
        // The handler counts its calls so that every case can show DoAssign never calls it.
        Info.SetOnChange([&](TXMPNamespaceInfo&) { ++Notified; });
        EXPECT_EQ(Info.DoAssign(C.Prefix, C.URI), C.Changed) << C.Name;
        EXPECT_EQ(Info.Kind(), C.Kind) << C.Name;
        EXPECT_EQ(Info.CustomPrefix(), C.CustomPrefix) << C.Name;
        EXPECT_EQ(Info.CustomURI(), C.CustomURI) << C.Name;
        EXPECT_EQ(Info.Prefix(), C.ResultPrefix) << C.Name;
        EXPECT_EQ(Info.URI(), C.ResultURI) << C.Name;
        EXPECT_EQ(Notified, 0) << C.Name;
    }
}

TEST(XMPNamespaceInfo, AssignNotifiesOnlyWhenSomethingChanged)
{
    TXMPNamespaceInfo Info(xsExif);
    std::vector<TXMPNamespaceInfo*> Senders;
    Info.SetOnChange([&](TXMPNamespaceInfo& Sender) { Senders.push_back(&Sender); });

    // These three calls restate what Info already holds, so none of them notifies.
    Info.Assign(xsExif);
    Info.Assign("exif", ExifURI);
    Info.SetPrefix("exif");
    EXPECT_TRUE(Senders.empty());

    Info.SetPrefix("ex");
    EXPECT_EQ(Info.Prefix(), "ex");
    Info.Assign(xsTIFF);  // drops the custom prefix
    EXPECT_EQ(Info.Prefix(), "tiff");
    Info.Assign("p", "urn:p");
    EXPECT_EQ(Info.URI(), "urn:p");
    Info.Assign(TXMPNamespaceInfo(xsDublinCore));  // copying always notifies
    Info.Assign(TXMPNamespaceInfo(xsDublinCore));
    EXPECT_EQ(Info.Prefix(), "dc");
    // Five notifications arrive: from SetPrefix("ex"), Assign(xsTIFF), Assign("p", "urn:p") and
    // both copies. The second copy notifies even though it assigns the same dc namespace again.
    EXPECT_EQ(Senders.size(), 5u);
    for (auto* Sender : Senders) EXPECT_EQ(Sender, &Info);

    // DoAssign from another info changes the kind without notifying, so the count stays at five.
    Info.DoAssign(TXMPNamespaceInfo(xsExif));
    EXPECT_EQ(Info.Kind(), xsExif);
    EXPECT_EQ(Senders.size(), 5u);
}

TEST(XMPNamespaceInfo, CopyTakesTheTextsButNotTheHandler)
{
    TXMPNamespaceInfo Source("p", "urn:p");
    int Notified = 0;
    Source.SetOnChange([&](TXMPNamespaceInfo&) { ++Notified; });
    // The copy takes the prefix and URI but not the handler, so changing the copy never reaches
    // Source's handler or its texts.
    TXMPNamespaceInfo Copy(Source);
    EXPECT_EQ(Copy.Prefix(), "p");
    EXPECT_EQ(Copy.URI(), "urn:p");
    EXPECT_FALSE(Copy.OnChange());
    Copy.SetPrefix("q");
    EXPECT_EQ(Notified, 0);
    EXPECT_EQ(Source.Prefix(), "p");
}
