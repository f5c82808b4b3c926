// stack.xml through libexpat: a well-kept parser of the whole XML grammar
// (encodings, character references, CDATA, comments) as other programs may
// write it, with its own guard against entity expansion. We refuse document
// type declarations outright, so no entity is ever declared.

#include "interchange/ora_stack.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace quillora {

namespace {

// Separates a namespace from a local name in the names expat hands over.
constexpr char kNameSeparator = ' ';
// This comes to 72. The group limit stops nested stacks long before that, so this bound is met
// only by depth inside elements that are passed over.
constexpr int32_t kMaxElementDepth = 2 * kMaxStackDepth + 8;

// What an open stack element hands down to its children. The values already include the stacks
// around it, so a child looks only at the innermost entry.
struct TGroup {
  bool Visible = true;
  double Opacity = 1.0;
  int64_t X = 0;
  int64_t Y = 0;
  int32_t Isolated = -1;  // index into TOraStack::Groups
};

// The state the expat callbacks share through the user data pointer. Groups works as a stack with
// one entry per open stack element, and Depth counts every open element, skipped ones too.
struct TParse {
  XML_Parser Parser = nullptr;
  TOraStack Stack;
  std::string Error;
  int32_t Depth = 0;
  bool SawImage = false;
  bool SawStack = false;
  // Depth of the image's stack element; 0 outside it.
  int32_t StackDepth = 0;
  // Depth of an element whose inside we pass over; 0 when none.
  int32_t SkipDepth = 0;
  std::vector<TGroup> Groups;

  // Keeps the first reason, since expat may still make a callback or two after being stopped. The
  // stop cannot be resumed and makes XML_Parse return an error.
  void Fail(std::string Why) {
    if (Error.empty()) Error = std::move(Why);
    XML_StopParser(Parser, XML_FALSE);
  }
};

// Expat hands over the namespace URI, the separator and the local name, so the prefix a file chose
// does not matter. The length test comes first and keeps the index below in range.
bool IsOwn(std::string_view Name, std::string_view Local) {
  const std::string_view Ns = kOraNamespace;
  return Name.size() == Ns.size() + 1 + Local.size() && Name.substr(0, Ns.size()) == Ns &&
         Name[Ns.size()] == kNameSeparator && Name.substr(Ns.size() + 1) == Local;
}

// A whole number, also when written with a zero fraction ("10.0", "3.").
template <class T>
bool ParseInteger(std::string_view Text, T& Out) {
  const char* End = Text.data() + Text.size();
  // "10" is taken here. "10.0" stops at the point and goes on to the reading below, which gives
  // 10; "10.5" fails there because it differs from its truncated value.
  if (const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Out); Ec == std::errc() && Ptr == End) return true;
  double Value = 0;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, std::chars_format::fixed);
  // The bound of 4194304 keeps the cast to T in range for 32 bits, and turns down whole numbers
  // that overflowed the first reading.
  if (Ec != std::errc() || Ptr != End || !std::isfinite(Value) || Value != std::trunc(Value) ||
      std::abs(Value) > double(kMaxStackSide) * 4)
    return false;
  Out = T(Value);
  return true;
}

bool ParseFraction(std::string_view Text, double& Out) {
  const char* End = Text.data() + Text.size();
  double Value = 0;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
  // from_chars also accepts "inf" and "nan", hence the finite test. Numbers outside the range are
  // not refused but clamped: "1.5" gives 1 and "-0.2" gives 0.
  if (Ec != std::errc() || Ptr != End || !std::isfinite(Value)) return false;
  Out = Value < 0 ? 0 : Value > 1 ? 1 : Value;
  return true;
}

void StartImage(TParse& P, const XML_Char** Attributes) {
  // Zero stands for a missing attribute, which the range check then refuses. 64 bits let a value
  // such as 5000000000 reach that check unharmed.
  int64_t W = 0, H = 0;
  for (const XML_Char** A = Attributes; *A != nullptr; A += 2) {
    const std::string_view Name = A[0], Value = A[1];
    if (Name == "w" && !ParseInteger(Value, W))
      return P.Fail("the image width \"" + std::string(Value) + "\" is no number");
    if (Name == "h" && !ParseInteger(Value, H))
      return P.Fail("the image height \"" + std::string(Value) + "\" is no number");
  }
  if (W < 1 || H < 1 || W > kMaxStackSide || H > kMaxStackSide)
    return P.Fail("the image size " + std::to_string(W) + " x " + std::to_string(H) + " is not 1 to " +
                  std::to_string(kMaxStackSide) + " per side");
  P.Stack.Width = int32_t(W);
  P.Stack.Height = int32_t(H);
  P.SawImage = true;
}

// The visibility, opacity and offset an element gives its layers, on top of
// the groups around it.
bool ReadPlacement(TParse& P, const XML_Char** Attributes, TGroup& Out, double& Own) {
  // Starts from the innermost open stack, or from defaults for the image's own stack. The
  // element's opacity goes to Own and not into Out, because the caller decides whether it is
  // multiplied in or makes a group.
  Out = P.Groups.empty() ? TGroup{} : P.Groups.back();
  Own = 1;
  for (const XML_Char** A = Attributes; *A != nullptr; A += 2) {
    const std::string_view Name = A[0], Value = A[1];
    int32_t Offset = 0;
    double Opacity = 1;
    if (Name == "x" || Name == "y") {
      if (!ParseInteger(Value, Offset)) {
        P.Fail("the offset " + std::string(Name) + "=\"" + std::string(Value) + "\" is no whole number");
        return false;
      }
      (Name == "x" ? Out.X : Out.Y) += Offset;
    } else if (Name == "opacity") {
      if (!ParseFraction(Value, Opacity)) {
        P.Fail("the opacity \"" + std::string(Value) + "\" is no number");
        return false;
      }
      Own = Opacity;
    } else if (Name == "visibility") {
      // Hiding is inherited: a visible layer inside a hidden group stays hidden. Any value other
      // than "hidden" counts as visible.
      Out.Visible = Out.Visible && Value != "hidden";
    }
  }
  // Checked at every level, so the sum a child builds on is at most 1048576 either way and the
  // later casts to int32_t lose nothing.
  if (std::abs(Out.X) > kMaxStackSide || std::abs(Out.Y) > kMaxStackSide) {
    P.Fail("a layer offset lies further out than any image reaches");
    return false;
  }
  return true;
}

void StartLayer(TParse& P, const XML_Char** Attributes) {
  if (P.Stack.Layers.size() >= kMaxStackLayers)
    return P.Fail("the stack lists more than " + std::to_string(kMaxStackLayers) + " layers");
  TGroup Place;
  double Own = 1;
  if (!ReadPlacement(P, Attributes, Place, Own)) return;
  TOraLayer L;
  L.X = int32_t(Place.X);
  L.Y = int32_t(Place.Y);
  // With 0.5 on the image's stack and 0.8 on the layer this gives 0.4. Inside an isolated group
  // Place.Opacity restarts at 1, so the layer keeps 0.8 and the group carries the rest.
  L.Opacity = Place.Opacity * Own;
  L.Visible = Place.Visible;
  L.Group = Place.Isolated;
  bool HasSource = false;
  for (const XML_Char** A = Attributes; *A != nullptr; A += 2) {
    const std::string_view Name = A[0], Value = A[1];
    if (Name == "src") {
      L.Source = Value;
      HasSource = true;
    } else if (Name == "name") {
      L.Name = Value;
    } else if (Name == "composite-op") {
      L.CompositeOp = Value;
    } else if (Name == "selected") {
      L.Selected = Value == "true" || Value == "1";
    } else if (IsOwn(Name, "mode")) {
      L.OwnMode = Value;
    } else if (IsOwn(Name, "paper")) {
      L.Paper = Value == "true";
    } else if (IsOwn(Name, "visibility")) {
      L.HasOwnVisible = true;
      L.OwnVisible = Value != "hidden";
    }
  }
  if (!HasSource || L.Source.empty())
    return P.Fail("layer " + std::to_string(P.Stack.Layers.size() + 1) + " of the stack names no image (src)");
  P.Stack.Layers.push_back(std::move(L));
}

void XMLCALL OnStart(void* Data, const XML_Char* Element, const XML_Char** Attributes) {
  TParse& P = *static_cast<TParse*>(Data);
  const std::string_view Name = Element;
  // Counted before any return, because OnEnd decrements for every element, skipped or not.
  if (++P.Depth > kMaxElementDepth) return P.Fail("the elements are nested too deeply");
  if (P.SkipDepth != 0) return;
  if (P.Depth == 1) {
    if (Name != "image") return P.Fail("the root element is <" + std::string(Name) + ">, not <image>");
    return StartImage(P, Attributes);
  }
  if (P.StackDepth == 0) {
    if (P.Depth == 2 && Name == "stack") {
      // StackDepth is back at 0 once the first stack has closed, so only SawStack can tell that
      // this is a second one.
      if (P.SawStack) return P.Fail("the image holds more than one stack");
      P.SawStack = true;
      P.StackDepth = P.Depth;
      TGroup Place;
      double Own = 1;
      if (!ReadPlacement(P, Attributes, Place, Own)) return;
      // The image's own stack never becomes a TOraGroup; its opacity is multiplied into the layers
      // instead.
      Place.Opacity *= Own;
      P.Groups.push_back(Place);
    } else {
      P.SkipDepth = P.Depth;
    }
    return;
  }
  if (Name == "layer") {
    StartLayer(P, Attributes);
    // Passes over whatever the layer contains, and also makes OnEnd take its skip branch, so that
    // the end of a layer does not pop the group around it.
    P.SkipDepth = P.Depth;
  } else if (Name == "stack") {
    // The image's own stack is already in Groups and counts towards the limit.
    if (int32_t(P.Groups.size()) >= kMaxStackDepth) return P.Fail("the groups are nested too deeply");
    TGroup Place;
    double Own = 1;
    if (!ReadPlacement(P, Attributes, Place, Own)) return;
    TOraGroup Group;
    bool Isolate = false;
    for (const XML_Char** A = Attributes; *A != nullptr; A += 2) {
      const std::string_view Name = A[0], Value = A[1];
      if (Name == "composite-op") Group.CompositeOp = Value;
      if (Name == "isolation") Isolate = Value == "isolate";
    }
    // A plain group adds no entry and its layers keep the outer Isolated index. A faded one must
    // compose apart, since fading overlapping layers one by one would give another picture.
    if (Isolate || Own < 1 || Group.CompositeOp != "svg:src-over") {
      // Parent has to be read before Place.Isolated is replaced by the new group's index, which is
      // the size of Groups before the push.
      Group.Parent = Place.Isolated;
      Group.Opacity = Place.Opacity * Own;
      Place.Opacity = 1;
      Place.Isolated = int32_t(P.Stack.Groups.size());
      P.Stack.Groups.push_back(std::move(Group));
    }
    P.Groups.push_back(Place);
  } else {
    // Counts the outermost unknown element; what lies inside it is skipped uncounted.
    ++P.Stack.Passed[std::string(Name)];
    P.SkipDepth = P.Depth;
  }
}

void XMLCALL OnEnd(void* Data, const XML_Char*) {
  TParse& P = *static_cast<TParse*>(Data);
  // Only the element that began the skip matches here. Ends deeper inside it fail both tests and
  // just lower Depth.
  if (P.SkipDepth == P.Depth) {
    P.SkipDepth = 0;
  } else if (P.SkipDepth == 0 && P.StackDepth != 0 && !P.Groups.empty()) {
    // The end of a group, or of the image's stack itself.
    P.Groups.pop_back();
    if (P.Depth == P.StackDepth) P.StackDepth = 0;
  }
  --P.Depth;
}

void XMLCALL OnDoctype(void* Data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<TParse*>(Data)->Fail("it has a document type declaration, which a layer list never needs");
}

struct TParserFree {
  void operator()(XML_Parser Parser) const { XML_ParserFree(Parser); }
};

// Tabs and line breaks go out as character references because an XML reader turns raw ones in an
// attribute value into spaces.
void AppendEscaped(std::string& Out, std::string_view Text) {
  for (const char C : Text) {
    switch (C) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&apos;"; break;
      case '\t': Out += "&#9;"; break;
      case '\n': Out += "&#10;"; break;
      case '\r': Out += "&#13;"; break;
      default: Out += C;
    }
  }
}

void AppendAttribute(std::string& Out, std::string_view Name, std::string_view Value) {
  Out += ' ';
  Out += Name;
  Out += "=\"";
  AppendEscaped(Out, Value);
  Out += '"';
}

}  // namespace

std::string OraOpacityText(uint8_t Byte) {
  if (Byte == 0) return "0";
  if (Byte == 255) return "1";
  // Byte + 0.25 is the middle of where both readers agree; the first
  // decimal close enough to it stays clear of both edges.
  const double Low = (Byte + 0.1) / 255, High = (Byte + 0.4) / 255, Middle = (Byte + 0.25) / 255;
  char Text[16] = "";
  // For byte 128 the range is about 0.50235 to 0.50353: "0.5" and "0.50" fall below it, "0.503"
  // lies inside. Times 255 that is 128.265, which truncates and rounds to 128.
  for (int Digits = 1; Digits <= 6; ++Digits) {
    std::snprintf(Text, sizeof Text, "%.*f", Digits, Middle);
    const double Value = std::strtod(Text, nullptr);
    if (Value >= Low && Value <= High) break;
  }
  return Text;
}

// Out is assigned only on success; a refusal leaves it as it was. The size limit also keeps the
// cast to int for XML_Parse in range.
std::string ParseOraStack(const char* Xml, size_t Size, TOraStack& Out) {
  if (Size > kMaxStackXmlBytes) return "stack.xml is larger than a layer list can be";
  const std::unique_ptr<XML_ParserStruct, TParserFree> Parser(XML_ParserCreateNS(nullptr, kNameSeparator));
  if (!Parser) return "there is not enough memory to read stack.xml";
  TParse P;
  P.Parser = Parser.get();
  XML_SetUserData(P.Parser, &P);
  XML_SetElementHandler(P.Parser, OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(P.Parser, OnDoctype);
  const XML_Status Status = XML_Parse(P.Parser, Xml, int(Size), XML_TRUE);
  // Asked before the status, because after Fail expat would report merely that parsing was
  // aborted.
  if (!P.Error.empty()) return "stack.xml is refused: " + P.Error;
  if (Status != XML_STATUS_OK)
    return "stack.xml is malformed at line " + std::to_string(XML_GetCurrentLineNumber(P.Parser)) + ": " +
           XML_ErrorString(XML_GetErrorCode(P.Parser));
  if (!P.SawImage) return "stack.xml holds no image";
  if (!P.SawStack) return "stack.xml holds no stack of layers";
  Out = std::move(P.Stack);
  return {};
}

std::string WriteOraStack(const TOraStack& Stack) {
  std::string Out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image version=\"0.0.5\"";
  AppendAttribute(Out, "w", std::to_string(Stack.Width));
  AppendAttribute(Out, "h", std::to_string(Stack.Height));
  // Binds the prefix used for our attributes below; IsOwn recognises them by this URI when the
  // file is read back.
  AppendAttribute(Out, "xmlns:quillora", kOraNamespace);
  Out += ">\n  <stack>\n";
  for (const TOraLayer& L : Stack.Layers) {
    // Rounds to the nearest byte first, so 0.5 becomes 128 and is written as "0.503". The clamp
    // keeps the result within a byte.
    const std::string Opacity = OraOpacityText(uint8_t(std::lround(std::clamp(L.Opacity, 0.0, 1.0) * 255)));
    Out += "    <layer";
    AppendAttribute(Out, "name", L.Name);
    AppendAttribute(Out, "src", L.Source);
    AppendAttribute(Out, "x", std::to_string(L.X));
    AppendAttribute(Out, "y", std::to_string(L.Y));
    AppendAttribute(Out, "opacity", Opacity);
    AppendAttribute(Out, "visibility", L.Visible ? "visible" : "hidden");
    AppendAttribute(Out, "composite-op", L.CompositeOp);
    if (L.Selected) AppendAttribute(Out, "selected", "true");
    if (!L.OwnMode.empty()) AppendAttribute(Out, "quillora:mode", L.OwnMode);
    if (L.Paper) AppendAttribute(Out, "quillora:paper", "true");
    // Written only when set, so that a reader can tell an absent value from a visible one.
    if (L.HasOwnVisible) AppendAttribute(Out, "quillora:visibility", L.OwnVisible ? "visible" : "hidden");
    Out += "/>\n";
  }
  Out += "  </stack>\n</image>\n";
  return Out;
}

}  // namespace quillora
