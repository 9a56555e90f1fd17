#include "app/capture/streams/XRScreenFrameStream.h"

XRScreenFrameStream::XRScreenFrameStream() = default;
XRScreenFrameStream::~XRScreenFrameStream() = default;
