#include "app/capture/XRScreenFrameStream.h"

XRScreenFrameStream::XRScreenFrameStream() = default;
XRScreenFrameStream::~XRScreenFrameStream() = default;
