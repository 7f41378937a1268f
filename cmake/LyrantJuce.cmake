# JUCE 7.0.5 from Debian, compiled once into the static library `lyrant_juce`.
#
# Debian's juce::juce_* targets are INTERFACE targets whose sources are the
# module .cpp files: linked PRIVATE into one static library they compile once.
# The include path, the module-available flags and the configuration macros are
# re-exported by hand as PUBLIC so that every target using JUCE headers sees
# the same configuration.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Debian's version file rejects a 32-bit build: include the config directly.
  file(GLOB _juce_cfg "/usr/lib/*/cmake/JUCE-7.0.5/JUCEConfig.cmake")
  if(NOT _juce_cfg)
    message(FATAL_ERROR "JUCE 7.0.5 not found (install juce-modules-source)")
  endif()
  list(GET _juce_cfg 0 _juce_cfg)
  include("${_juce_cfg}")
else()
  find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

set(LYRANT_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
  juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
  juce_audio_processors juce_audio_utils juce_opengl)

set(LYRANT_JUCE_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XSHM=1
  JUCE_USE_XCURSOR=1
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_APPLICATION_NAME_STRING="Lyrant"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
foreach(m IN LISTS LYRANT_JUCE_MODULES)
  list(APPEND LYRANT_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND LYRANT_JUCE_DEFINITIONS _FILE_OFFSET_BITS=64)
endif()

set(LYRANT_VST2_SHIM "${CMAKE_CURRENT_LIST_DIR}/vst2shim")
set(LYRANT_VST2_MAP "${CMAKE_CURRENT_LIST_DIR}/vst2.map")

add_library(lyrant_juce STATIC)
foreach(m IN LISTS LYRANT_JUCE_MODULES)
  target_link_libraries(lyrant_juce PRIVATE juce::${m})
endforeach()
target_link_libraries(lyrant_juce PRIVATE
  juce::juce_recommended_config_flags
  juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_include_directories(lyrant_juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}" "${LYRANT_VST2_SHIM}")
target_compile_definitions(lyrant_juce PUBLIC ${LYRANT_JUCE_DEFINITIONS}
  $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
# JUCE's own warnings are not ours to fix.
target_compile_options(lyrant_juce PRIVATE -w)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LYRANT_JUCE_LINUX REQUIRED IMPORTED_TARGET alsa freetype2 x11 xext gl libpng zlib)
find_package(Threads REQUIRED)
target_link_libraries(lyrant_juce PUBLIC PkgConfig::LYRANT_JUCE_LINUX Threads::Threads ${CMAKE_DL_LIBS} rt)

# lyrant_add_vst2(<target> HEADER <defines.h> [CLIENT <file>] [SOURCES <files...>] LIBS <libs...>)
# A VST 2 shared library from the project's static libraries. <defines.h>
# holds the deliverable's JucePlugin_* definitions; it is force-included into
# JUCE's VST 2 client and into SOURCES (the small file that selects the
# deliverable's configuration). Only VSTPluginMain and main are exported.
#
# CLIENT replaces JUCE's VST 2 client file with one that includes it with
# its VSTPluginMain renamed and defines its own VSTPluginMain; JUCE's legacy
# "main" would still call the renamed one, so "main" is linked to the new
# VSTPluginMain (a symbol assignment takes precedence over the object's).
#
# The library is linked not to be unmapped (-z nodelete): hosts dlclose right
# after the last effClose, and JUCE's threads are detached, so a thread that
# JUCE's last close stopped may still be on its last instructions in the
# library's code (its handle is cleared before it returns); the crash handler
# the core may install also points into the library. dlclose then keeps the
# code mapped; static teardown runs at process exit.
function(lyrant_add_vst2 target)
  cmake_parse_arguments(ARG "" "HEADER;CLIENT" "SOURCES;LIBS" ${ARGN})
  if(ARG_CLIENT)
    set(client "${ARG_CLIENT}")
  else()
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp")
  endif()
  add_library(${target} SHARED
    ${ARG_SOURCES}
    "${client}"
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} lyrant_juce)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${LYRANT_VST2_MAP}")
  target_compile_options(${target} PRIVATE -include "${ARG_HEADER}" -w)
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${LYRANT_VST2_MAP}" -Wl,--no-undefined -Wl,-z,nodelete)
  if(ARG_CLIENT)
    target_link_options(${target} PRIVATE -Wl,--defsym=main=VSTPluginMain)
  endif()
endfunction()
