set(VELTRA_HOSTING_SOURCES
    hosting/HeldNotes.cpp
    hosting/HeldNotes.h
    hosting/InstrumentBlock.cpp
    hosting/InstrumentBlock.h
    hosting/RelayParameter.cpp
    hosting/RelayParameter.h)
