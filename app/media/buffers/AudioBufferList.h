#pragma once

// Lists of audio buffers of 32-bit float samples: a count followed by buffers of {channels, byte size, data}.
// Channel numbers are 0-based and counted across the buffers of a list. The functions keep no state and may be
// called from any thread; none allocates except AudioBufferList_Allocate and
// AudioBufferListCreateReferenceToOffsetInABL.

#include <cstdint>

struct AudioBuffer
{
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

struct AudioBufferList
{
    std::uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];  // mNumberBuffers of them; the allocation holds the rest
};

// `bufferCount` one-channel buffers of `bytesPerBuffer` bytes each (contents undefined); null when any
// allocation fails, with everything allocated so far freed.
AudioBufferList* AudioBufferList_Allocate(std::uint32_t bufferCount, std::uint32_t bytesPerBuffer);
// Frees every buffer's data and the list; null is allowed.
void AudioBufferList_Destroy(AudioBufferList* list);
// Copies source channel s+k to destination channel d+k until either list runs out of channels, stepping each
// buffer by its own channel count (so it interleaves and de-interleaves). Each pair copies the frames both
// buffers hold.
void AudioBufferList_Copy(const AudioBufferList* source, std::uint32_t firstSourceChannel, AudioBufferList* destination,
                          std::uint32_t firstDestinationChannel);
std::uint32_t AudioBufferList_GetTotalNumberChannels(const AudioBufferList* list);
// Finds the buffer holding `channel` and the channel's place in it; false when the list has fewer channels.
bool AudioBufferList_GetBufferForChannel(const AudioBufferList* list, std::uint32_t channel,
                                         std::uint32_t* bufferIndex, std::uint32_t* channelInBuffer);
// Copies one channel between two buffers, as many frames as both hold; nothing below one frame.
void AudioBufferList_CopyChannel(const AudioBuffer& source, std::uint32_t sourceChannel, AudioBuffer& destination,
                                 std::uint32_t destinationChannel);
void AudioBufferList_Zero(AudioBufferList* list);
// Uniform random values in [-1, 1) in every buffer of at least 4 bytes.
void AudioBufferList_FillWithNoise_Float32(AudioBufferList* list);
// A new list header whose buffers point `frameOffset` frames into `list`'s buffers (byte sizes unchanged).
// Free it with AudioBufferListDestroyReference, which frees only the header.
AudioBufferList* AudioBufferListCreateReferenceToOffsetInABL(const AudioBufferList* list, std::uint32_t frameOffset);
void AudioBufferListDestroyReference(AudioBufferList* reference);
// Adds, for each frame of the range, the mean of the source buffers' samples to the destination's first buffer.
void AudioBufferList_MixDownToMono_Float32(AudioBufferList* destination, const AudioBufferList* source,
                                           std::uint32_t firstFrame, std::uint32_t frameCount);
// Adds each source buffer's samples of the range to the destination buffer of the same index.
void AudioBufferList_Mix_Float32(AudioBufferList* destination, const AudioBufferList* source, std::uint32_t firstFrame,
                                 std::uint32_t frameCount);
// The mean of the first buffer's samples; the first buffer must hold at least one sample.
float AudioBufferList_Average(const AudioBufferList* list);
// The largest sample of the first buffer, never below 0.
float AudioBufferList_Peak(const AudioBufferList* list);

// The byte size of a list header with `bufferCount` buffers.
inline std::uint32_t AudioBufferList_HeaderSize(std::uint32_t bufferCount)
{
    return static_cast<std::uint32_t>(sizeof(AudioBufferList)
                                      + (bufferCount > 0 ? bufferCount - 1 : 0) * sizeof(AudioBuffer));
}
