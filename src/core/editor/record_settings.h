// A record's settings: what the devices of one contract share, so that a new record can take
// them from another record (a sample) or from a named template. They are the GPRS access of both
// SIM cards, the two servers with their ports, the loops, the mode boxes, the duplication to a
// standby station and the entry/exit delay. What belongs to one device never travels with them:
// its device code, card number, SIM phone and serial numbers, PINs, PUK codes, object name,
// note, dates and programming IDs.
#pragma once

#include <array>
#include <cstdint>

#include "records/record_layout.h"

namespace q7::core {

using SlotBytes = std::array<std::uint8_t, kSlotSize>;

// The settings' fields, texts first.
inline constexpr std::array kSettingsTextFields{AccessGPRS1, LoginGPRS1, PassGPRS1, AccessGPRS2,
                                                LoginGPRS2,  PassGPRS2,  IPdns1,    IPdns2};
inline constexpr std::array kSettingsNumberFields{
    CordMaskA, CordMaskB, ModeBits,     PortServ1, PortServ2, IPServ3, PortServ3,
    IPServ4,   PortServ4, DupAlarmMask, DelayOn,   DelaySec,  PassMask};

// `record`'s settings and nothing else: each text as it reads, ended by zeros, each number as it
// is, every other byte zero.
SlotBytes SettingsOf(const std::uint8_t* record);

// A new record made from settings (SettingsOf bytes) begins as those bytes. An empty record shows
// the defaults' texts and ports in its fields, so the edit's copy of the defaults (`defaults`)
// takes the settings' there, as the save then stores them anyway. The duplication and delay
// values stay the defaults': the option dialogs offer those for any new record.
void ShowSettingsAsDefaults(std::uint8_t* defaults, const SlotBytes& settings);

// Whether a record holds any setting at all: a template of an empty record says nothing.
bool HoldsSettings(const SlotBytes& settings);

}  // namespace q7::core
