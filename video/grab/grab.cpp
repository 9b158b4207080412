// The grabber's exported functions: the grabber, its list of cards in order
// of arrival, the open card, and the calls an engine makes on the main thread.
#include "video/grab/grab.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr size_t names_limit = 256;
constexpr size_t name_bytes_limit = 255;

// Null for a null grabber, a negative index or one past the end, so the functions below need one
// test for all three.
DLCard *card_at(BlackmagicGrab *grab, long index)
{
    return grab && index >= 0 && size_t(index) < grab->cards.size() ? grab->cards[size_t(index)] : nullptr;
}

// Once per process: the software's version, posted without an object.
void post_version(cap::DeviceIterator *iterator)
{
    static std::atomic<bool> posted{false};
    void *out = nullptr;
    if (iterator->QueryInterface(cap::api_information_interface, &out) != cap::ok || !out)
        return;
    auto *information = static_cast<cap::ApiInformation *>(out);
    int64_t version = 0;
    // The version has one byte per part, from the top: 0x0C040200 is posted as 12.4.2. The flag is
    // exchanged after the number was read, so a failed read leaves the posting to a later grabber.
    if (information->GetInteger(cap::api_version, &version) == cap::ok && !posted.exchange(true))
        post("Blackmagic DeckLinkAPI version: %d.%d.%d", int(uint64_t(version) >> 24 & 0xFF),
             int(uint64_t(version) >> 16 & 0xFF), int(uint64_t(version) >> 8 & 0xFF));
    information->Release();
}

// The UTF-8 text cut to at most limit bytes, before a character it would split.
std::string cut_at_character(const char *text, size_t limit)
{
    size_t n = std::strlen(text);
    if (n > limit) {
        n = limit;
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
        // character starts. With a limit of 255 and a three-byte character at bytes 254 to 256, n
        // goes from 255 to 254 and the whole character is left out.
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return std::string(text, n);
}

} // namespace

extern "C" {

VXL_API BlackmagicGrab *bm_grab_new(void *owner)
{
    cap::DeviceIterator *iterator = cap::create_device_iterator();
    if (!iterator)
        return nullptr;
    auto *grab = new (std::nothrow) BlackmagicGrab;
    if (!grab || systhread_mutex_new(&grab->mutex, 0) != QOR_ERR_NONE) {
        delete grab;
        iterator->Release();
        return nullptr;
    }
    // The owner is set before the notifications are installed, because a device arriving on the
    // card's thread posts its message to grab->owner.
    grab->owner = owner;
    grab->discovery = new (std::nothrow) DeckLinkDeviceDiscovery(grab);
    // A grabber without a discovery is still returned; it just gets no device messages.
    if (grab->discovery)
        grab->discovery->install();
    post_version(iterator);
    iterator->Release();
    return grab;
}

// Cards are stopped before they go, so that no frame reaches a freed card.
VXL_API void bm_grab_free(BlackmagicGrab *grab)
{
    if (!grab)
        return;
    if (grab->discovery) {
        // The notifications end before the waiting messages are dropped: a callback after the drop
        // would queue a message for a grabber about to be deleted.
        grab->discovery->uninstall();
        grab->discovery->Release();
    }
    vxl::grab::drop_device_messages(grab);
    for (DLCard *card : grab->cards) {
        card->close();
        card->Release();
    }
    // The cards were given this mutex, so it outlasts their closing and release.
    systhread_mutex_free(grab->mutex);
    delete grab;
}

VXL_API long bm_grab_addDevice(BlackmagicGrab *grab, void *device)
{
    if (!grab)
        return 0;
    if (device) {
        auto *card = new (std::nothrow) DLCard(static_cast<cap::Device *>(device), grab->owner, grab->mutex);
        if (card && card->valid()) {
            try {
                // The list takes over the reference the card was made with, and clearing the
                // pointer marks that. A card that is not valid, or for which the list could not
                // grow, keeps its pointer and is released below.
                grab->cards.push_back(card);
                card = nullptr;
            } catch (const std::bad_alloc &) {
            }
        }
        if (card)
            card->Release();
    }
    return long(grab->cards.size());
}

VXL_API long bm_grab_removeDevice(BlackmagicGrab *grab, void *device)
{
    if (!grab)
        return 0;
    auto it = std::find_if(grab->cards.begin(), grab->cards.end(),
                           [&](DLCard *c) { return c->device() == static_cast<cap::Device *>(device); });
    if (it == grab->cards.end())
        return 0;
    DLCard *card = *it;
    // open_card holds no reference of its own, so it is cleared before the list's reference goes.
    if (grab->open_card == card)
        grab->open_card = nullptr;
    grab->cards.erase(it);
    card->close();
    card->Release();
    return 1;
}

// The card opened before is closed first: left running unreferenced, it
// would go on taking frames until it is freed.
VXL_API long bm_grab_open(BlackmagicGrab *grab, long index)
{
    DLCard *card = card_at(grab, index);
    // A bad index returns before the close, so the card that is open goes on running.
    if (!card)
        return 0;
    bm_grab_close(grab);
    grab->open_card = card;
    return card->start();
}

VXL_API void bm_grab_close(BlackmagicGrab *grab)
{
    if (!grab || !grab->open_card)
        return;
    grab->open_card->close();
    grab->open_card = nullptr;
}

VXL_API long bm_grab_isOpen(BlackmagicGrab *grab) { return grab && grab->open_card; }

VXL_API long bm_grab_getDeviceCount(BlackmagicGrab *grab) { return grab ? long(grab->cards.size()) : 0; }

VXL_API void bm_grab_getDeviceName(BlackmagicGrab *grab, long index, qor_atom *name)
{
    DLCard *card = card_at(grab, index);
    const char *model = nullptr;
    if (!card || !name || card->device()->GetModelName(&model) != cap::ok || !model)
        return;
    atom_setsym(name, gensym((std::string(model) + " [Native]").c_str()));
}

VXL_API void bm_grab_setPixelFormat(BlackmagicGrab *grab, long index, qor_symbol *format)
{
    // A symbol other than "uyvy" selects ARGB.
    if (DLCard *card = card_at(grab, index))
        card->set_requested_pixel_format(format == gensym("uyvy") ? cap::format_2vuy : cap::format_argb);
}

VXL_API long bm_grab_getDisplayModeNames(BlackmagicGrab *grab, long index, qor_atom *names)
{
    DLCard *card = card_at(grab, index);
    if (!card)
        return 0;
    const std::vector<cap::DisplayMode *> &modes = card->display_modes();
    if (names) {
        qor_atom atoms[names_limit];
        // The array stops at 256 names but the answer is the full count: with 300 modes the caller
        // gets 256 names and 300.
        const size_t n = std::min(modes.size(), names_limit);
        for (size_t i = 0; i < n; ++i) {
            const char *text = nullptr;
            // A mode without a name still takes its place, so a name's position stays the index of
            // its mode.
            if (modes[i]->GetName(&text) != cap::ok || !text)
                text = "Unknown mode";
            atom_setsym(atoms + i, gensym(cut_at_character(text, name_bytes_limit).c_str()));
        }
        atom_setobj(names, atomarray_new(long(n), atoms));
    }
    return long(modes.size());
}

VXL_API void bm_grab_setDisplayMode(BlackmagicGrab *grab, long index, long mode)
{
    if (DLCard *card = card_at(grab, index))
        card->set_display_mode(mode);
}

VXL_API long bm_grab_getCurrentFrame(BlackmagicGrab *grab, _vxl_bitmap **bitmap, void *texture, long only_new)
{
    // 4 is the same code the card's take gives when it has no frame to deliver.
    if (!grab || !grab->open_card || !bitmap)
        return 4;
    return grab->open_card->take(bitmap, texture, only_new != 0);
}

} // extern "C"
