# The editor's small widgets.
set(VELTRA_EDITOR_WIDGET_SOURCES
    editor/ArrowButton.cpp
    editor/ArrowButton.h
    editor/LayerTabs.cpp
    editor/LayerTabs.h
    editor/MenuButton.cpp
    editor/MenuButton.h
    editor/NumberField.cpp
    editor/NumberField.h
    editor/PlayModeSwitch.cpp
    editor/PlayModeSwitch.h
    editor/SegmentRow.cpp
    editor/SegmentRow.h
    editor/StartButton.cpp
    editor/StartButton.h
    editor/WidgetSupport.h)
