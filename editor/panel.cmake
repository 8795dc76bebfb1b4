# The editor panel, its commands and menus, and the hosted plug-in's window.
set(VELTRA_EDITOR_PANEL_SOURCES
    editor/HostedPluginWindow.cpp
    editor/HostedPluginWindow.h
    editor/PanelCommands.cpp
    editor/PanelMenus.cpp
    editor/PanelUpdates.cpp
    editor/PluginEditor.cpp
    editor/PluginEditor.h)
