// Voices and the software mixer.
#include "platform/vesk_mixer.h"

#include <cstring>
#include <new>

#include "platform/vesk_memory.h"
#include "platform/vesk_window_record.h"

namespace {

// Frames mixed per pass; acc holds one chunk of stereo, 512 values, on the stack.
enum : int { chunk_frames = 256 };

int clamp_int(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Mixes n frames of one voice into acc. Positions step by whole samples and a
// remainder counted in units of 1 / out_rate, so a voice never drifts from
// its rate however long it plays.
void mix_voice(vesk_sound* v, int32_t* acc, int n, int channels, int out_rate)
{
    const uint8_t* s = v->data->samples;
    int32_t length = v->data->length;
    // Example: rate 11025 into 22050 gives whole 0 and part 11025, so frac reaches out_rate and
    // pos steps once every second frame.
    uint32_t whole = uint32_t(v->rate / out_rate);
    uint32_t part = uint32_t(v->rate % out_rate);
    // recip is 2^48 / out_rate, so frac * recip >> 32 turns frac (0..out_rate-1) into a weight
    // 0..65535 with no division per frame.
    uint64_t recip = (uint64_t(1) << 48) / uint64_t(out_rate);
    int32_t gain_left = v->volume, gain_right = v->volume;
    // Panning only lowers the far side: pan 16384 keeps the right at full volume and scales the
    // left by (32767-16384)/32767, about half.
    if (v->pan > 0) gain_left = int32_t(int64_t(v->volume) * (32767 - v->pan) / 32767);
    if (v->pan < 0) gain_right = int32_t(int64_t(v->volume) * (32768 + v->pan) / 32768);
    int32_t pos = v->position;
    uint32_t frac = v->fraction;
    bool loop = v->loop;
    for (int i = 0; i < n; i++) {
        int32_t s0 = int32_t(s[pos]) - 128;
        int32_t next = pos + 1;
        // The sample after the last is the first when looping, and 0 (silence once the 128 bias is
        // removed) otherwise.
        int32_t s1 = next < length ? int32_t(s[next]) - 128 : loop ? int32_t(s[0]) - 128 : 0;
        int32_t w16 = int32_t((uint64_t(frac) * recip) >> 32);
        // Samples are scaled to 16 bits and interpolated: s0 0, s1 64 and w16 32768 give
        // (64*32768)>>8 = 8192, halfway to 64*256.
        int32_t value = s0 * 256 + (((s1 - s0) * w16) >> 8);
        if (channels == 2) {
            acc[2 * i] += (value * gain_left) >> 15;
            acc[2 * i + 1] += (value * gain_right) >> 15;
        } else {
            // Mono output ignores pan and uses the volume alone.
            acc[i] += (value * v->volume) >> 15;
        }
        pos += int32_t(whole);
        frac += part;
        if (frac >= uint32_t(out_rate)) {
            frac -= uint32_t(out_rate);
            pos++;
        }
        // A voice that does not loop stops and rewinds at its end, leaving the rest of the chunk
        // as it was; a looping one wraps, even past several lengths at once.
        if (pos >= length) {
            if (!loop) {
                v->playing = 0;
                pos = 0;
                frac = 0;
                break;
            }
            pos %= length;
        }
    }
    v->position = pos;
    v->fraction = frac;
}

// A silent voice still moves on, so it is where it should be when it is
// heard again.
void advance_voice(vesk_sound* v, int n, int out_rate)
{
    // The same stepping done in one 64-bit jump for n frames, so the position matches what mixing
    // would reach: rate 44100 into 22050 over 256 frames moves 512 samples.
    uint64_t steps = uint64_t(v->fraction) + uint64_t(v->rate % out_rate) * uint64_t(n);
    uint64_t pos = uint64_t(v->position) + uint64_t(v->rate / out_rate) * uint64_t(n) + steps / uint64_t(out_rate);
    v->fraction = uint32_t(steps % uint64_t(out_rate));
    if (pos >= uint64_t(v->data->length)) {
        if (!v->loop) {
            v->playing = 0;
            v->position = 0;
            v->fraction = 0;
            return;
        }
        pos %= uint64_t(v->data->length);
    }
    v->position = int32_t(pos);
}

vesk_sound* voice_new(vesk_audio* audio, vesk_sound_data* data, int rate)
{
    vesk_sound* v = static_cast<vesk_sound*>(vesk_memory.try_allocate(sizeof(vesk_sound)));
    if (!v) return nullptr;
    memset(v, 0, sizeof *v);
    v->audio = audio;
    v->data = data;
    v->rate = clamp_int(rate, 100, 1000000);
    v->volume = 32767;
    std::lock_guard<std::mutex> lock(audio->lock);
    // The table grows by voice_step slots; if reallocate fails the old table stays and the new
    // voice is released.
    if (audio->voice_count == audio->voice_capacity) {
        int capacity = audio->voice_capacity + audio->voice_step;
        void* grown = vesk_memory.reallocate(audio->voices, sizeof(vesk_sound*) * uint64_t(capacity));
        if (!grown) {
            vesk_memory.release(v);
            return nullptr;
        }
        audio->voices = static_cast<vesk_sound**>(grown);
        audio->voice_capacity = capacity;
    }
    audio->voices[audio->voice_count++] = v;
    // The reference is taken only once the voice is in the table, so a failure leaves refs
    // untouched for the caller to clean up.
    data->refs++;
    return v;
}

void data_release(vesk_sound_data* data)
{
    if (--data->refs > 0) return;
    vesk_memory.release(data->samples);
    vesk_memory.release(data);
}

// The voice's audio lock; not held (and the voice inert) once its audio has
// closed.
std::unique_lock<std::mutex> lock_voice(vesk_sound* sound)
{
    // An unowned lock tests false, which is how the setters spot a null or orphaned voice and
    // return 0.
    if (!sound || !sound->audio) return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(sound->audio->lock);
}

// How a voice ranks for one of the mixer's channels: its priority first,
// then its gain; a silent or stopped voice takes none.
int64_t voice_rank(const vesk_sound* v)
{
    // Volume is at most 32767, below 65536, so priority decides first: priority 1 at volume 1
    // ranks 65537, above priority 0 at 32767.
    return v->playing && v->volume > 0 ? int64_t(v->priority) * 65536 + v->volume : -1;
}

// Whether voice i is among the voice_cap highest ranked of the table (an
// earlier voice wins a tie). Counting instead of sorting needs no room, and
// the table holds a few dozen voices.
bool voice_heard(const vesk_audio* audio, int i)
{
    // With no more voices than channels all are heard; otherwise the scan stops as soon as
    // voice_cap voices outrank voice i.
    if (audio->voice_count <= audio->voice_cap) return true;
    int64_t rank = voice_rank(audio->voices[i]);
    int above = 0;
    for (int j = 0; j < audio->voice_count && above < audio->voice_cap; j++) {
        int64_t other = voice_rank(audio->voices[j]);
        if (other > rank || (other == rank && j < i)) above++;
    }
    return above < audio->voice_cap;
}

}  // namespace

vesk_audio* vesk_audio_new(int kind, int rate, int channels)
{
    void* memory = vesk_memory.allocate(sizeof(vesk_audio));
    vesk_audio* audio = new (memory) vesk_audio();
    audio->kind = kind;
    audio->rate = rate;
    audio->channels = channels;
    // "sound-channels" is the number of mixer voices; the table grows in
    // sets of as many.
    audio->voice_cap = clamp_int(vesk_option_int("sound-channels", 16), 1, 4096);
    audio->voice_step = audio->voice_cap;
    return audio;
}

void vesk_audio_delete(vesk_audio* audio)
{
    // Voices belong to whoever made them: they are let go, not freed, so
    // their owners' later frees stay sound whatever the order of shut-down.
    for (int i = 0; i < audio->voice_count; i++) audio->voices[i]->audio = nullptr;
    vesk_memory.release(audio->voices);
    audio->~vesk_audio();
    vesk_memory.release(audio);
}

void vesk_mix(vesk_audio* audio, int16_t* out, int frames)
{
    int32_t acc[chunk_frames * 2];
    int channels = audio->channels;
    for (int done = 0; done < frames;) {
        int n = frames - done < chunk_frames ? frames - done : chunk_frames;
        // Only n * channels accumulators are cleared and used, so a short final chunk touches no
        // more.
        memset(acc, 0, sizeof(int32_t) * size_t(n * channels));
        for (int i = 0; i < audio->voice_count; i++) {
            vesk_sound* v = audio->voices[i];
            if (!v->playing) continue;
            // Unheard voices, those at volume 0 among them, advance without mixing so they stay in
            // time.
            if (v->volume > 0 && voice_heard(audio, i)) mix_voice(v, acc, n, channels, audio->rate);
            else advance_voice(v, n, audio->rate);
        }
        int16_t* o = out + done * channels;
        // Sums of several voices beyond the 16-bit range clip rather than wrap.
        for (int i = 0; i < n * channels; i++) o[i] = int16_t(clamp_int(acc[i], -32768, 32767));
        done += n;
    }
}

vesk_sound* vesk_sound_new(vesk_audio* audio, int length, const uint8_t* samples, int rate)
{
    if (!audio || length <= 0 || !samples) return nullptr;
    vesk_sound_data* data = static_cast<vesk_sound_data*>(vesk_memory.try_allocate(sizeof(vesk_sound_data)));
    if (!data) return nullptr;
    data->samples = static_cast<uint8_t*>(vesk_memory.try_allocate(uint64_t(length)));
    if (!data->samples) {
        vesk_memory.release(data);
        return nullptr;
    }
    memcpy(data->samples, samples, size_t(length));
    data->length = length;
    // refs starts at 0 and voice_new raises it to 1 on success; on failure no voice holds the
    // data, so it is freed here.
    data->refs = 0;
    vesk_sound* v = voice_new(audio, data, rate);
    if (!v) {
        vesk_memory.release(data->samples);
        vesk_memory.release(data);
    }
    return v;
}

vesk_sound* vesk_sound_dup(vesk_sound* sound)
{
    if (!sound || !sound->audio) return nullptr;
    // voice_new takes and drops the lock itself; the settings are copied under a second hold. The
    // duplicate starts stopped, at position 0 and priority 0.
    vesk_sound* v = voice_new(sound->audio, sound->data, sound->rate);
    if (!v) return nullptr;
    std::lock_guard<std::mutex> lock(sound->audio->lock);
    v->volume = sound->volume;
    v->pan = sound->pan;
    v->loop = sound->loop;
    return v;
}

void vesk_sound_free(vesk_sound* sound)
{
    if (!sound) return;
    {
        std::unique_lock<std::mutex> lock = lock_voice(sound);
        vesk_audio* audio = sound->audio;
        for (int i = 0; audio && i < audio->voice_count; i++) {
            if (audio->voices[i] != sound) continue;
            // The last voice moves into the freed slot, which changes table order and so which
            // voice wins a rank tie in voice_heard.
            audio->voices[i] = audio->voices[--audio->voice_count];
            break;
        }
        // The data is released while the mixer is locked out; once the audio has closed no lock is
        // held and it is released all the same.
        data_release(sound->data);
    }
    vesk_memory.release(sound);
}

int vesk_sound_play(vesk_sound* sound)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->position = 0;
    sound->fraction = 0;
    sound->playing = 1;
    return 1;
}

int vesk_sound_stop(vesk_sound* sound)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->playing = 0;
    return 1;
}

int vesk_sound_set_loop(vesk_sound* sound, int loop)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->loop = loop ? 1 : 0;
    return 1;
}

int vesk_sound_set_pan(vesk_sound* sound, int pan)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->pan = clamp_int(pan, -32768, 32767);
    return 1;
}

int vesk_sound_set_rate(vesk_sound* sound, int rate)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->rate = clamp_int(rate, 100, 1000000);
    return 1;
}

int vesk_sound_set_priority(vesk_sound* sound, int priority)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->priority = clamp_int(priority, 0, 1000);
    return 1;
}

int vesk_sound_set_volume(vesk_sound* sound, int volume)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    sound->volume = clamp_int(volume, 0, 32767);
    return 1;
}

int vesk_sound_write(vesk_sound* sound, int count, const uint8_t* bytes, int offset)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock || !bytes || count < 0) return 0;
    vesk_sound_data* data = sound->data;
    int32_t length = data->length;
    // Only the last length bytes of an over-long write survive a ring anyway.
    int64_t start = offset;
    // Example: length 100, count 250, offset 10 keeps the last 100 bytes starting at 160, which
    // lands at 60: 40 bytes fill 60..99 and 60 wrap to 0..59.
    if (count > length) {
        start += count - length;
        bytes += count - length;
        count = length;
    }
    // The double modulo maps a negative offset into 0..length-1, so -1 becomes length-1.
    int32_t at = int32_t((start % length + length) % length);
    while (count > 0) {
        int n = length - at < count ? length - at : count;
        memcpy(data->samples + at, bytes, size_t(n));
        bytes += n;
        count -= n;
        at = 0;
    }
    return 1;
}

int vesk_sound_get_position(vesk_sound* sound)
{
    std::unique_lock<std::mutex> lock = lock_voice(sound);
    if (!lock) return 0;
    // After a voice plays to its end without looping this reads 0; after a stop, wherever it
    // stopped.
    return sound->position;
}
