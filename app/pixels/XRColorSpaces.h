#pragma once

#include "platform/ColorSpace.h"

#include <QByteArray>

#include <memory>

// Colour-space helpers and the two Rec. 709 profiles the recordings and exports are tagged with. A colour space
// is an ICC profile (platform::ColorSpace); two spaces are the same when their profile bytes are. Thread-safe;
// the Rec. 709 objects are made once per process and shared.

using XRColorSpaceRef = std::shared_ptr<const platform::ColorSpace>;

// The same object: true. Either null: false. Else the two profiles compared byte for byte; a space without a
// profile (device RGB) equals only itself, and is logged.
bool CGColorSpacesEqual(const XRColorSpaceRef& a, const XRColorSpaceRef& b);

// The space's ICC data, or a null QByteArray (logged at level 1) when it has none. A null space is a broken
// invariant.
QByteArray XRColorSpaceCopyICCProfile(const XRColorSpaceRef& colorSpace);

// A colour space over the profile, or null (logged at level 1 with the data as hexadecimal text) when the data
// is not a profile that lcms2 can use. Null data is a broken invariant.
XRColorSpaceRef XRCreateColorSpaceWithICCProfile(const QByteArray& data);

// ITU-R BT.709: primaries, D65 white and the BT.709 transfer curve (an ICC version 4 profile).
const QByteArray& ICCProfileForRec709();
const XRColorSpaceRef& CGColorSpaceForRec709();

// The 660-byte "HDTV" profile (ICC version 2.1): BT.709 primaries and white with a pure power curve of gamma
// 1.9609375. Its bytes never change: recordings store them and readers compare them to decide on conversion.
const QByteArray& ICCProfileForRec709WithGamma1_96();
const XRColorSpaceRef& CGColorSpaceForRec709WithGamma1_96();
