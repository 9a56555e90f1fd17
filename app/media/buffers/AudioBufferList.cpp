#include "app/media/buffers/AudioBufferList.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

AudioBufferList* AudioBufferList_Allocate(std::uint32_t bufferCount, std::uint32_t bytesPerBuffer)
{
    auto* list = static_cast<AudioBufferList*>(std::calloc(1, AudioBufferList_HeaderSize(bufferCount)));
    if (!list)
        return nullptr;
    list->mNumberBuffers = bufferCount;
    for (std::uint32_t i = 0; i < bufferCount; ++i) {
        void* data = std::malloc(std::max<std::uint32_t>(bytesPerBuffer, 1));
        if (!data) {
            AudioBufferList_Destroy(list);
            return nullptr;
        }
        list->mBuffers[i] = AudioBuffer{1, bytesPerBuffer, data};
    }
    return list;
}

void AudioBufferList_Destroy(AudioBufferList* list)
{
    if (!list)
        return;
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i)
        std::free(list->mBuffers[i].mData);
    std::free(list);
}

std::uint32_t AudioBufferList_GetTotalNumberChannels(const AudioBufferList* list)
{
    std::uint32_t channels = 0;
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i)
        channels += list->mBuffers[i].mNumberChannels;
    return channels;
}

bool AudioBufferList_GetBufferForChannel(const AudioBufferList* list, std::uint32_t channel,
                                         std::uint32_t* bufferIndex, std::uint32_t* channelInBuffer)
{
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        const std::uint32_t channels = list->mBuffers[i].mNumberChannels;
        if (channel < channels) {
            *bufferIndex = i;
            *channelInBuffer = channel;
            return true;
        }
        channel -= channels;
    }
    return false;
}

namespace {

std::uint32_t framesIn(const AudioBuffer& buffer)
{
    return buffer.mNumberChannels == 0 ? 0 : buffer.mDataByteSize / (4 * buffer.mNumberChannels);
}

}  // namespace

void AudioBufferList_CopyChannel(const AudioBuffer& source, std::uint32_t sourceChannel, AudioBuffer& destination,
                                 std::uint32_t destinationChannel)
{
    // Both sizes bound the copy: a source shorter than the destination would otherwise be read past its end.
    const std::uint32_t frames = std::min(framesIn(source), framesIn(destination));
    if (frames < 1 || !source.mData || !destination.mData)
        return;
    const auto* from = static_cast<const float*>(source.mData) + sourceChannel;
    auto* to = static_cast<float*>(destination.mData) + destinationChannel;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        *to = *from;
        from += source.mNumberChannels;
        to += destination.mNumberChannels;
    }
}

void AudioBufferList_Copy(const AudioBufferList* source, std::uint32_t firstSourceChannel, AudioBufferList* destination,
                          std::uint32_t firstDestinationChannel)
{
    for (std::uint32_t s = firstSourceChannel, d = firstDestinationChannel;; ++s, ++d) {
        std::uint32_t sourceBuffer = 0, sourceChannel = 0, destinationBuffer = 0, destinationChannel = 0;
        if (!AudioBufferList_GetBufferForChannel(source, s, &sourceBuffer, &sourceChannel)
            || !AudioBufferList_GetBufferForChannel(destination, d, &destinationBuffer, &destinationChannel))
            return;
        AudioBufferList_CopyChannel(source->mBuffers[sourceBuffer], sourceChannel,
                                    destination->mBuffers[destinationBuffer], destinationChannel);
    }
}

void AudioBufferList_Zero(AudioBufferList* list)
{
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i)
        if (list->mBuffers[i].mData)
            std::memset(list->mBuffers[i].mData, 0, list->mBuffers[i].mDataByteSize);
}

void AudioBufferList_FillWithNoise_Float32(AudioBufferList* list)
{
    static thread_local std::minstd_rand generator{std::random_device{}()};
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        if (buffer.mDataByteSize < 4 || !buffer.mData)
            continue;
        auto* samples = static_cast<float*>(buffer.mData);
        for (std::uint32_t k = 0; k < buffer.mDataByteSize / 4; ++k)
            samples[k] = uniform(generator);
    }
}

AudioBufferList* AudioBufferListCreateReferenceToOffsetInABL(const AudioBufferList* list, std::uint32_t frameOffset)
{
    auto* reference = static_cast<AudioBufferList*>(std::malloc(AudioBufferList_HeaderSize(list->mNumberBuffers)));
    MV_ASSERT(reference != nullptr);
    reference->mNumberBuffers = list->mNumberBuffers;
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        const AudioBuffer& buffer = list->mBuffers[i];
        reference->mBuffers[i] = AudioBuffer{
            buffer.mNumberChannels, buffer.mDataByteSize,
            static_cast<char*>(buffer.mData) + std::size_t(frameOffset) * buffer.mNumberChannels * 4};
    }
    return reference;
}

void AudioBufferListDestroyReference(AudioBufferList* reference)
{
    std::free(reference);
}

void AudioBufferList_MixDownToMono_Float32(AudioBufferList* destination, const AudioBufferList* source,
                                           std::uint32_t firstFrame, std::uint32_t frameCount)
{
    MV_ASSERT(source->mNumberBuffers > 0);
    auto* out = static_cast<float*>(destination->mBuffers[0].mData);
    const float scale = 1.0f / static_cast<float>(source->mNumberBuffers);
    for (std::uint32_t frame = firstFrame; frame < firstFrame + frameCount; ++frame) {
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < source->mNumberBuffers; ++i)
            sum += static_cast<const float*>(source->mBuffers[i].mData)[frame];
        out[frame] += sum * scale;
    }
}

void AudioBufferList_Mix_Float32(AudioBufferList* destination, const AudioBufferList* source, std::uint32_t firstFrame,
                                 std::uint32_t frameCount)
{
    const std::uint64_t endingFrame = std::uint64_t(firstFrame) + frameCount;
    for (std::uint32_t i = 0; i < source->mNumberBuffers && i < destination->mNumberBuffers; ++i) {
        const AudioBuffer& srcBuffer = source->mBuffers[i];
        AudioBuffer& dstBuffer = destination->mBuffers[i];
        const auto* srcFloatBuffer = static_cast<const float*>(srcBuffer.mData);
        auto* dstFloatBuffer = static_cast<float*>(dstBuffer.mData);
        MV_ASSERT(srcFloatBuffer != nullptr);
        MV_ASSERT(dstFloatBuffer != nullptr);
        MV_ASSERT(dstBuffer.mNumberChannels == srcBuffer.mNumberChannels);
        MV_ASSERT(srcBuffer.mDataByteSize >= endingFrame * sizeof(float));
        MV_ASSERT(dstBuffer.mDataByteSize >= endingFrame * sizeof(float));
        for (std::uint64_t k = firstFrame; k < endingFrame; ++k)
            dstFloatBuffer[k] += srcFloatBuffer[k];
    }
}

float AudioBufferList_Average(const AudioBufferList* list)
{
    const AudioBuffer& buffer = list->mBuffers[0];
    const std::uint32_t count = buffer.mDataByteSize / 4;
    MV_ASSERT(count > 0);
    const auto* samples = static_cast<const float*>(buffer.mData);
    double sum = 0.0;
    for (std::uint32_t k = 0; k < count; ++k)
        sum += samples[k];
    return static_cast<float>(sum / count);
}

float AudioBufferList_Peak(const AudioBufferList* list)
{
    const AudioBuffer& buffer = list->mBuffers[0];
    float peak = 0.0f;
    const auto* samples = static_cast<const float*>(buffer.mData);
    for (std::uint32_t k = 0; k < buffer.mDataByteSize / 4; ++k)
        peak = std::max(peak, samples[k]);
    return peak;
}
