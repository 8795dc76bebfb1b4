set(VELTRA_EDITOR_VIEW_SOURCES
    editor/VeltraView.cpp
    editor/VeltraView.h
    editor/VeltraViewEditing.cpp)
