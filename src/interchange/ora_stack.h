#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillora {

// The layer list of an OpenRaster file (stack.xml), and our own additions
// to it, in a namespace of ours so other readers pass them over.
inline constexpr const char* kOraNamespace = "urn:x-quillora:openraster:1";
inline constexpr size_t kMaxStackXmlBytes = 1 << 20;
// Layer entries a stack may list (the document keeps far fewer).
inline constexpr size_t kMaxStackLayers = 4096;
// Groups nested deeper than this are refused.
inline constexpr int32_t kMaxStackDepth = 32;
// The largest image size a stack may declare; documents are cut smaller.
inline constexpr int64_t kMaxStackSide = 1 << 20;

struct TOraLayer {
  std::string Name;
  std::string Source;  // the PNG's path inside the archive
  int32_t X = 0;
  int32_t Y = 0;
  double Opacity = 1.0;  // 0..1
  bool Visible = true;
  bool Selected = false;  // the layer being edited
  std::string CompositeOp = "svg:src-over";
  // Ours: the blend mode by name ("multiply", "add", "subtract",
  // "reserved"), empty when absent; the paper layer; and the visibility of
  // a reserved-mode layer, which is written hidden since it never shows.
  std::string OwnMode;
  bool Paper = false;
  bool OwnVisible = true;
  bool HasOwnVisible = false;
  // The innermost group that composes apart from what lies under it
  // (an index into TOraStack::Groups); -1 for none.
  int32_t Group = -1;
};

// A group whose layers compose on a backdrop of their own before the
// result goes onto what lies under it: one marked isolated, faded, or
// combined other than by src-over. Other groups pass their layers through.
struct TOraGroup {
  int32_t Parent = -1;
  double Opacity = 1.0;
  std::string CompositeOp = "svg:src-over";
};

struct TOraStack {
  int32_t Width = 0;
  int32_t Height = 0;
  // Top first, as stack.xml lists them; the layers of groups are taken in
  // their place, with the group's visibility and offset applied, and the
  // opacity of a group that passes them through.
  std::vector<TOraLayer> Layers;
  std::vector<TOraGroup> Groups;
  // What the list held that a layer list of ours cannot (text, filters),
  // by name with how many times.
  std::map<std::string, int32_t> Passed;
};

// Parses stack.xml. Empty on success, else why it is refused: malformed
// XML, a document type declaration (entities have no place in a layer
// list), a root other than one image with a positive w and h holding one
// stack, a layer without src, numbers that are no numbers (whole numbers may
// be written with a fraction of zero, "10.0"), groups nested
// deeper than kMaxStackDepth, more than kMaxStackLayers layers.
std::string ParseOraStack(const char* Xml, size_t Size, TOraStack& Out);

// An opacity byte as stack.xml writes it: the shortest decimal that a
// reader which truncates its value times 255 and one which rounds it both
// take back to Byte, with room for single-precision arithmetic.
std::string OraOpacityText(uint8_t Byte);

// The stack.xml text of Stack (groups are never written); opacities are
// taken as bytes.
std::string WriteOraStack(const TOraStack& Stack);

}  // namespace quillora
