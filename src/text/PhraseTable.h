#pragma once
// The tool's own texts beyond the message table, written as its rows are: EN, FR, IT,
// DE, PO, ES, each row one text in six languages, the English one first. Spanish is
// written without accents and labels keep their " :", as in the message table.
// Values put in by the program are "%1" to "%9"; every wording of a row holds the same
// ones. Phrases.h names rows by their English wording.

#include <array>

namespace kq {

inline constexpr int kPhraseLanguages = 6;

struct PhraseRow {
    std::array<const char*, kPhraseLanguages> text;
};

// clang-format off
inline constexpr PhraseRow kPhraseTable[] = {
    // What the page's checks say about a field, after the field's label.
    {{"Enter an integer.",
      "Entrez un nombre entier.",
      "Immettere un numero intero.",
      "Geben Sie eine ganze Zahl ein.",
      "Wprowadź liczbę całkowitą.",
      "Introduzca un numero entero."}},
    {{"Enter an integer between %1 and %2.",
      "Entrez un nombre entier compris entre %1 et %2.",
      "Immettere un numero intero compreso tra %1 e %2.",
      "Geben Sie eine ganze Zahl zwischen %1 und %2 ein.",
      "Wprowadź liczbę całkowitą od %1 do %2.",
      "Introduzca un numero entero entre %1 y %2."}},
    {{"Enter no more than %1 characters.",
      "Entrez au plus %1 caractères.",
      "Immettere al massimo %1 caratteri.",
      "Geben Sie höchstens %1 Zeichen ein.",
      "Wprowadź najwyżej %1 znaków.",
      "Introduzca como maximo %1 caracteres."}},
    // Fields of the page without a label of their own.
    {{"Video codec",
      "Codec vidéo",
      "Codec video",
      "Video-Codec",
      "Kodek wideo",
      "Codec de video"}},
    {{"Video bitrate (Kb/s)",
      "Débit vidéo (Kb/s)",
      "Bitrate video (Kb/s)",
      "Video-Bitrate (Kb/s)",
      "Przepływność wideo (Kb/s)",
      "Tasa de video (Kb/s)"}},
    {{"Audio codec",
      "Codec audio",
      "Codec audio",
      "Audio-Codec",
      "Kodek audio",
      "Codec de audio"}},
    {{"Audio bitrate",
      "Débit audio",
      "Bitrate audio",
      "Audio-Bitrate",
      "Przepływność audio",
      "Tasa de audio"}},
    {{"L.C.N. mode",
      "Mode L.C.N.",
      "Modo L.C.N.",
      "L.C.N.-Modus",
      "Tryb L.C.N.",
      "Modo L.C.N."}},
    {{"Country",
      "Pays",
      "Paese",
      "Land",
      "Kraj",
      "Pais"}},
    // The status strip's list of messages.
    {{"Messages",
      "Messages",
      "Messaggi",
      "Meldungen",
      "Komunikaty",
      "Mensajes"}},
    {{"Every message since the start, with its time",
      "Tous les messages depuis le démarrage, avec leur heure",
      "Tutti i messaggi dall'avvio, con l'ora",
      "Alle Meldungen seit dem Start, mit Uhrzeit",
      "Wszystkie komunikaty od uruchomienia, z godziną",
      "Todos los mensajes desde el inicio, con su hora"}},
    // What a file's value is wrong with, after the field's label.
    {{"is %1, not between %2 and %3",
      "vaut %1, pas entre %2 et %3",
      "vale %1, non compreso tra %2 e %3",
      "ist %1, nicht zwischen %2 und %3",
      "wynosi %1, poza zakresem od %2 do %3",
      "es %1, no entre %2 y %3"}},
    {{"has %1 characters, more than %2",
      "a %1 caractères, plus de %2",
      "ha %1 caratteri, più di %2",
      "hat %1 Zeichen, mehr als %2",
      "ma %1 znaków, więcej niż %2",
      "tiene %1 caracteres, mas de %2"}},
    {{"this unit keeps no IQ calibration table",
      "cet appareil ne garde pas de table de calibration IQ",
      "questa unità non conserva una tabella di calibrazione IQ",
      "dieses Gerät hat keine IQ-Kalibriertabelle",
      "to urządzenie nie przechowuje tabeli kalibracji IQ",
      "esta unidad no guarda tabla de calibracion IQ"}},
};
// clang-format on

inline constexpr int kPhraseCount = static_cast<int>(std::size(kPhraseTable));

}  // namespace kq
