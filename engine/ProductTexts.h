#pragma once

/*  The product's name as each deliverable shows it, so that the editor needs no
    build switch of its own. VELTRA_EFFECT comes from the deliverable's build. */

namespace veltra::texts
{

#if VELTRA_EFFECT
/** The editor panel's title and the about panel's productName. */
inline constexpr const char* productTitle = "VELTRA AUDIO";

/** The last part of the hosted plug-in window's title: hosted name + " · " + this. */
inline constexpr const char* productName = "Veltra Audio";
#else
inline constexpr const char* productTitle = "VELTRA INSTRUMENT";
inline constexpr const char* productName = "Veltra Instrument";
#endif

} // namespace veltra::texts
