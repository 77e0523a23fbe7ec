#pragma once
// The detector's messages to the user, written as formats whose every %d
// stands for one integer. A host shows them formatted; a host that
// translates them finds them in its catalogue under these very texts.

#include <initializer_list>
#include <string>

namespace hough {

inline constexpr const char* message_canaux =
    "L'image contient plusieurs canaux. Elle doit en avoir un seul. Essayez de supprimer le canal "
    "alpha depuis le menu\nCalque->Transparence->Supprimer le canal alpha.\nNombre de canaux : %d\n";
inline constexpr const char* message_peu_de_contours =
    "Peu de contours ont ete detectes !\nLe seuil de Sobel est peut-\xc3\xaatre trop haut.\n";
inline constexpr const char* message_memoire = "Pas assez de memoire pour une zone de %d x %d pixels.\n";

// `format` with its %d replaced by `nombres`, in order.
inline std::string formate_message(const char* format, std::initializer_list<int> nombres) {
    std::string out;
    auto n = nombres.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd' && n != nombres.end()) {
            out += std::to_string(*n++);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace hough
