# Embeds the window icon (drawn at build time by icon_gen) and the three UI fonts into
# <target>. A missing font file (scripts/setup not run yet) embeds as empty data with a warning.
function(zintu_embed_assets target)
  add_executable(zintu_icon_gen ${CMAKE_SOURCE_DIR}/assets/icon_gen.cpp)
  target_link_libraries(zintu_icon_gen PRIVATE ImGui::ImGui)
  set(icon "${CMAKE_CURRENT_BINARY_DIR}/zintu_icon.png")
  add_custom_command(OUTPUT "${icon}" COMMAND zintu_icon_gen "${icon}" DEPENDS zintu_icon_gen VERBATIM)
  zintu_embed(${target} zintu_icon_png "${icon}")

  foreach(pair "zintu_font_outfit:Outfit_700Bold.ttf" "zintu_font_instrument:InstrumentSans_400Regular.ttf"
               "zintu_font_geist_mono:GeistMono_400Regular.ttf")
    string(REPLACE ":" ";" parts "${pair}")
    list(GET parts 0 symbol)
    list(GET parts 1 file)
    set(path "${ZINTU_FONT_DIR}/${file}")
    if(NOT EXISTS "${path}")
      message(WARNING "${path} is missing (run scripts/setup): the font is embedded empty")
      set(path "${CMAKE_CURRENT_BINARY_DIR}/missing_${file}")
      file(WRITE "${path}" "")
    endif()
    zintu_embed(${target} ${symbol} "${path}")
  endforeach()
endfunction()
