#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillora {

class TEventPacket;
class TPaper;

// Layered exchange with other painting programs: OpenRaster files (.ora).
//
// The archive holds "mimetype" first and stored, stack.xml, one PNG per
// layer under data/, our exact composite as mergedimage.png (so every
// reader shows the true picture) and a thumbnail of at most 256 pixels a
// side. Our layers keep their modes: multiply as svg:multiply, add as
// svg:plus, subtract as svg:difference, the standard operation closest to
// it (with black as the empty colour it changes nothing, and over a lighter
// picture, where shadows go, it gives the same result), each named by our
// own mode attribute too. A layer's pixels are opaque where it is painted
// and transparent where it holds its mode's empty colour. The paper colour
// is an opaque layer of its own at the bottom, marked as ours. The active
// layer is the selected one, and a selected layer comes back active.

inline constexpr const char* kOraMimeType = "image/openraster";
inline constexpr int32_t kOraThumbnailSide = 256;

struct TOraResult {
  bool Ok = false;
  std::string Error;    // why nothing was written or built
  std::string Warning;  // what a file from another program held that the document cannot
};

// Writes the document through a temporary file that replaces FileName only
// when complete.
TOraResult SaveOra(const TPaper& Paper, const std::string& FileName);

// Opens an OpenRaster file as a new converted document (no recording can
// rebuild it): evNewCanvas of its size goes to Packet, the document is
// named after FileName. A file of ours comes back with its layers, modes,
// opacities, visibility, pixels, paper colour and active layer, also when
// another program has dropped our own attributes. A file from another
// program, cut to 5000 pixels a side, comes in looking as it was drawn:
// a bottom layer of one opaque colour over the whole image is the paper;
// each layer the document can hold (svg:multiply, svg:plus and the subtract
// operation at the top level, or in groups that pass their layers through)
// stays a layer, flattened onto its mode's empty colour; each run of the
// others (every other operation, and groups that compose apart) is
// composed by the public compositing definitions into a multiply and an
// add layer that give the picture as it stands there, one of them when the
// other would change nothing; hidden layers stay hidden layers (as
// multiply where their operation has no mode of ours). Over 24 layers,
// layers that show join the runs and hidden ones from the top are left
// out. Layers whose images are not PNG are left out. What was merged or
// left out is named in Warning.
// A refused file builds no document and leaves Packet alone; it is refused
// before any large allocation for: a damaged or hostile archive (entry
// names outside it, declared sizes over our limits or past what deflate can
// pack, data that unpack past their declared size), a missing or wrong
// mimetype, a missing, malformed or oversized stack.xml, no layer it can
// show, a layer image that is missing or whose PNG header declares a size
// over the decoding limits or more than its bytes can hold, layer images
// whose headers declare more than 4000 million pixels together (one small
// image may be named by thousands of layers), PNG data that
// do not decode, and layers to compose whose painted tiles would take more
// than 4 GB together.
TOraResult LoadOra(TPaper& Paper, const std::string& FileName, TEventPacket& Packet);
// The same for an archive in memory, named Name.
TOraResult LoadOraFromMemory(TPaper& Paper, const uint8_t* Data, size_t Size, const std::string& Name,
                             TEventPacket& Packet);

}  // namespace quillora
